# Japanese text of a manual page made ready for groff, which breaks lines only at blanks: a
# break point between two Japanese characters (not before a closing mark, not after an opening
# one), no word space where a sentence goes on on the next source line, and a digit kept with
# the Japanese word beside it.
#   perl -CSD man_japanese.pl < page.1 > page.1
use utf8;
my $j = qr/[\x{3000}-\x{30FF}\x{3400}-\x{9FFF}\x{FF00}-\x{FFEF}]/;
my $close = qr/[、。，．）」』】〕ー・：ぁぃぅぇぉっゃゅょァィゥェォッャュョヵヶ｡､｣ｧｨｩｪｫｯｬｭｮｰﾞﾟ]/;
my $open = qr/[（「『【〔｢]/;
local $/;
$_ = <STDIN>;
my @out;
for my $line (split /\n/, $_, -1) {
    if ($line !~ /^\.\\"/) {
        $line =~ s/(?<=$j)(?<!$open)(?=$j)(?!$close)/\\:/g;
        $line =~ s/(?<=$j) (?=[0-9])/\\ /g;
        $line =~ s/(?<=[0-9]) (?=$j)/\\ /g;
    }
    push @out, $line;
}
$_ = join("\n", @out);
s/^([^.'\n][^\n]*$j)\n(?=$j)/$1\\:\\c\n/gm;
print;
