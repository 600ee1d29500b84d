/*
 * Lays a settings sheet out on A4 pages as positioned text, frames, fills and rules, then draws
 * the pages on a paged device or into a PDF. LayOutSettingsSheet tries several type scales, each
 * with a fresh Layouter that turns the sheet into blocks, spreads them over pages and adds the
 * page heads. Metrics supplies the character widths on which wrapping, column widths and row
 * heights rest. Drawing rebuilds the fonts from the scale stored in the layout, so the text takes
 * the room that was measured for it.
 */
#include "editor/ui/SheetDocument.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>

#include <algorithm>
#include <numeric>

namespace {

// Layout unit: twips (1/20 point), so that the layout is the same at every resolution.
constexpr double kTwipsPerPoint = 20;
// The paddings and the border are not multiplied by the scale: cells keep 60 twips on either side
// even when the type is set smaller.
constexpr double kCellPadX = 3 * kTwipsPerPoint;
constexpr double kCellPadY = 1.5 * kTwipsPerPoint;
constexpr double kBorder = 0.5 * kTwipsPerPoint;
constexpr int kCellLines = 3;            // a longer value is shortened, its length noted
constexpr int kParagraphLines = 20;
constexpr int kPulledRows = 3;           // rows taken along to a page the signature box starts
constexpr double kShortValueEms = 8;     // a value no wider never wraps
const QString kMissingMark = QStringLiteral("〓");

// Used both for measuring and for the output device, so the two agree on the printable area. The
// margins leave 180 by 273 mm of an A4 page.
QPageLayout SheetPageLayout() {
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 12, 15, 12), QPageLayout::Millimeter);
}

double PointSize(SheetFont f) {
    switch (f) {
    case SheetFont::Title: return 14;
    case SheetFont::Heading: return 11;
    case SheetFont::Small: return 8;
    case SheetFont::Text:
    case SheetFont::Bold:
    case SheetFont::Fixed: break;
    }
    return 9;
}

// The fonts in pixels of one twip. Fixed pitch (IPA Gothic) where full-width and half-width
// characters must be told apart; no fallback to other fonts: a character the font lacks is
// marked instead of drawn in some other face.
QFont MakeFont(SheetFont f, double scale) {
    QFont font(f == SheetFont::Fixed ? QStringLiteral("IPAGothic") : QStringLiteral("IPAPGothic"));
    // One pixel stands for one twip, so 9 points at scale 1 give 180, and at scale 0.92 165.6 is
    // rounded to 166. The lower bound of 1 is there because Qt rejects a pixel size of zero.
    font.setPixelSize(std::max(1, int(PointSize(f) * kTwipsPerPoint * scale + 0.5)));
    font.setBold(f == SheetFont::Bold || f == SheetFont::Heading || f == SheetFont::Title);
    // Hinting would fit glyphs to the pixel grid of the measuring device and make widths depend on
    // resolution.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::StyleStrategy(QFont::NoFontMerging | QFont::PreferOutline));
    // Wrap and Width add up the widths of single characters, which matches the drawn line only
    // when no pair is kerned.
    font.setKerning(false);
    return font;
}

// What is drawn for one character of the input, which may be several characters long, such as
// <1B>. Line breaks fall between pieces, so such a mark is never split.
struct Piece {
    QString text;
    double width;
    bool breakBefore;
};

bool IsBlank(char32_t c) { return c == u' ' || c == u'\u3000'; }

// Japanese line breaking in short: never before closing marks and small kana, never after
// opening brackets.
bool NoBreakBefore(char32_t c) {
    static const QString marks = QStringLiteral("、。，．）)」』】ー…・：:;；!！?？ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶｧｨｩｪｫｯｬｭｮﾞﾟ");
    // A QChar holds one UTF-16 unit, so code points from 0x10000 up are ruled out before the cast
    // could cut them down to some other character.
    return c < 0x10000 && marks.contains(QChar(char16_t(c)));
}
bool NoBreakAfter(char32_t c) {
    static const QString marks = QStringLiteral("（(「『【");
    return c < 0x10000 && marks.contains(QChar(char16_t(c)));
}
// Between words and phrases: after a blank, a slash or a closing mark, before an opening one.
bool PhraseBreak(char32_t previous, char32_t c) {
    static const QString after = QStringLiteral(" \u3000／/、。）)」");
    static const QString before = QStringLiteral("（(「");
    // In "12/34" a break may come between the slash and the 3. No break is offered before a blank
    // that follows another blank, so a run of blanks holds together here.
    return (previous < 0x10000 && after.contains(QChar(char16_t(previous))) && !IsBlank(c)) ||
           (c < 0x10000 && before.contains(QChar(char16_t(c))));
}

// Measures text in one font at one scale. Widths are cached per character, so a long table looks
// up each distinct character in the font only once per Metrics.
class Metrics {
public:
    Metrics(SheetFont id, double scale, QStringList* missing) : font_(MakeFont(id, scale)), fm_(font_), missing_(missing) {}

    double LineHeight() const { return fm_.height() * 1.15; }
    // Distance from the top of a line to its baseline. The extra 15% of line height is split
    // evenly above and below: a font height of 200 gives a line of 230, with 15 added over the
    // ascent.
    double Ascent() const { return fm_.ascent() + (LineHeight() - fm_.height()) / 2; }

    // What is drawn for a character and how wide: a control as <1B> (as the monitor shows it),
    // a character the font has no glyph for as 〓.
    Piece Shown(char32_t c) {
        auto hit = cache_.constFind(c);
        if (hit != cache_.constEnd()) return hit.value();
        Piece p;
        if (c < 0x20 || c == 0x7F) {
            p.text = QStringLiteral("<%1>").arg(uint(c), 2, 16, QLatin1Char('0')).toUpper();
        } else if (!fm_.inFontUcs4(c)) {
            p.text = kMissingMark;
            const QString code = QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
            // The cache already stops repeats within one font, but the Metrics objects of a
            // Layouter share this list, hence the second check.
            if (missing_ && !missing_->contains(code)) missing_->append(code);
        } else {
            p.text = QString::fromUcs4(&c, 1);
        }
        p.width = fm_.horizontalAdvance(p.text);
        // Whether a break is allowed depends on the character before, so the cached piece carries
        // false and Wrap sets the flag on its own copy.
        p.breakBefore = false;
        cache_.insert(c, p);
        return p;
    }

    // Width of text on one line, counted only up to cap.
    double Width(const QString& text, double cap = 1e12) {
        double w = 0;
        ForEach(text, [&](char32_t c) {
            w += Shown(c).width;
            // Stops reading as soon as the cap is passed, so a very long value costs no more than
            // the width that matters.
            return w <= cap;
        });
        return std::min(w, cap);
    }

    // Width of the widest piece that may not be broken: a phrase, or a character where text
    // may wrap anywhere; counted up to cap.
    double WidestUnbreakable(const QString& text, bool anywhere, double cap = 1e12) {
        double widest = 0, run = 0;
        char32_t previous = 0;
        bool first = true;
        ForEach(text, [&](char32_t c) {
            // A permitted break starts a new run. Without anywhere, "12/345" is measured as "12/"
            // and "345", and the wider of the two is the result.
            if (!first && BreakBetween(previous, c, anywhere)) run = 0;
            run += Shown(c).width;
            widest = std::max(widest, run);
            previous = c;
            first = false;
            return widest <= cap;
        });
        return std::min(widest, cap);
    }

    // Phrase breaks hold in both modes and are tested first. The rules for marks and brackets
    // matter only where text may wrap anywhere.
    static bool BreakBetween(char32_t previous, char32_t c, bool anywhere) {
        if (PhraseBreak(previous, c)) return true;
        return anywhere && !NoBreakBefore(c) && !NoBreakAfter(previous);
    }

    // Calls f(code point) until it returns false; reads no further than it needs.
    template <class F>
    static void ForEach(const QString& text, F&& f) {
        const qsizetype n = text.size();
        for (qsizetype i = 0; i < n; ++i) {
            char32_t c = text.at(i).unicode();
            // A surrogate pair is joined into one code point and its second half skipped. A lone
            // surrogate is passed on as it is.
            if (QChar::isHighSurrogate(c) && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
                c = QChar::surrogateToUcs4(text.at(i).unicode(), text.at(i + 1).unicode());
                ++i;
            }
            if (!f(c)) return;
        }
    }

    // Length as a reader counts it, with a surrogate pair as one: 5 units holding one pair give 4.
    static qsizetype CodePoints(const QString& text) {
        qsizetype n = text.size();
        for (qsizetype i = 0; i + 1 < text.size(); ++i)
            if (text.at(i).isHighSurrogate() && text.at(i + 1).isLowSurrogate()) --n;
        return n;
    }

private:
    QFont font_;
    QFontMetricsF fm_;
    QStringList* missing_;
    QHash<char32_t, Piece> cache_;
};

// Joins the half-open range from..to, so to may be the size of the vector.
QString Joined(const std::vector<Piece>& pieces, size_t from, size_t to) {
    QString s;
    for (size_t i = from; i < to; ++i) s += pieces[i].text;
    return s;
}

// The lines of text in width; at most maxLines, the last one then shortened and ending in
// "…（N文字）". Reads the text only as far as the lines reach.
QStringList Wrap(const QString& text, Metrics& m, double width, int maxLines, bool anywhere) {
    QStringList lines;
    std::vector<Piece> line;
    double lineWidth = 0;
    char32_t previous = 0;
    bool first = true;
    bool shortened = false;
    // Begins the next line with the pieces from index from on, without leading blanks, and sums
    // the width again. If from is the end of the line, the new one starts empty.
    auto startLine = [&](size_t from) {
        std::vector<Piece> rest(line.begin() + qsizetype(from), line.end());
        while (!rest.empty() && rest.front().text.size() == 1 && IsBlank(rest.front().text.at(0).unicode())) rest.erase(rest.begin());
        line = std::move(rest);
        lineWidth = 0;
        for (const Piece& p : line) lineWidth += p.width;
    };
    Metrics::ForEach(text, [&](char32_t c) {
        Piece p = m.Shown(c);
        p.breakBefore = !first && Metrics::BreakBetween(previous, c, anywhere);
        previous = c;
        first = false;
        if (line.empty() && IsBlank(c) && !lines.isEmpty()) return true;
        // The test for an empty line lets a piece wider than the column through, so that text
        // always moves forward even in a very narrow column.
        if (lineWidth + p.width > width && !line.empty()) {
            // On the last permitted line an overflow ends the reading at once. With maxLines 1
            // this happens at the first overflow.
            if (int(lines.size()) == maxLines - 1) {
                shortened = true;
                return false;
            }
            // By default the break comes right before the new piece. If that piece may not start a
            // line, the search goes back to the last one that may: with six pieces on the line and
            // a break allowed before index 4, pieces 4 and 5 move down. If there is none, the line
            // is cut before the new piece after all.
            size_t at = line.size();
            if (!p.breakBefore) {
                size_t b = line.size();
                while (b > 1 && !line[b - 1].breakBefore) --b;
                if (b > 1) at = b - 1;
            }
            lines << Joined(line, 0, at);
            startLine(at);
        }
        line.push_back(p);
        lineWidth += p.width;
        return true;
    });
    if (shortened) {
        const QString note = QStringLiteral("…（%1文字）").arg(Metrics::CodePoints(text));
        const double noteWidth = m.Width(note);
        // Pieces are taken off the end until the note fits. If the note alone is wider than the
        // column, it stands on the line by itself. The count in it is that of the whole text, not
        // of the part left out.
        while (!line.empty() && lineWidth + noteWidth > width) {
            lineWidth -= line.back().width;
            line.pop_back();
        }
        // An empty text still gives one empty line, so a paragraph never has a height of zero
        // lines.
        lines << Joined(line, 0, line.size()) + note;
    } else if (!line.empty() || lines.isEmpty()) {
        lines << Joined(line, 0, line.size());
    }
    return lines;
}

// The smallest unit that moves between pages: Paginate never splits one. Item positions start at
// the block's own top, and the page offset is added when it is placed.
struct Block {
    double height = 0;
    std::vector<SheetItem> items;  // y from the block's top
    bool keepWithNext = false;
    int pullsRows = 0;             // starting a page, takes this many rows before it along
    bool isRow = false;
    int table = -1;                // the table whose row this is (its head repeats on a new page)
};

// Good for one Run only, because blocks, heads and missing characters pile up in the members.
// LayOutSettingsSheet makes a new one for each scale.
class Layouter {
public:
    explicit Layouter(double scale)
        : scale_(scale), text_(SheetFont::Text, scale, &missing_), bold_(SheetFont::Bold, scale, &missing_),
          fixed_(SheetFont::Fixed, scale, &missing_), heading_(SheetFont::Heading, scale, &missing_),
          title_(SheetFont::Title, scale, &missing_), small_(SheetFont::Small, scale, &missing_) {
        const QRectF area = SheetPageLayout().paintRect(QPageLayout::Point);
        width_ = area.width() * kTwipsPerPoint;
        pageHeight_ = area.height() * kTwipsPerPoint;
        // Height kept free at the top of a page for the two lines of the page head, its rule and a
        // gap.
        bandHeight_ = small_.LineHeight() * 2 + 8 * kTwipsPerPoint * scale;
    }

    // The order matters. Titles and sections must be measured before Paginate, which writes the
    // note on missing characters, and the page heads come after it because they print the page
    // count. The missing list is copied last, so it also holds characters first met in a page
    // head.
    SheetLayout Run(const SettingsSheet& sheet) {
        AddTitle(sheet);
        for (const SheetSection& s : sheet.sections) AddSection(s, &s == &sheet.sections.back());
        SheetLayout layout;
        layout.scale = scale_;
        Paginate(layout);
        for (size_t p = 0; p < layout.pages.size(); ++p) AddPageHead(sheet, layout.pages[p], int(p) + 1, layout.PageCount());
        layout.missingGlyphs = missing_;
        // Share of the usable height taken on the last page, without the head band;
        // LayOutSettingsSheet uses it to spot a nearly empty page.
        lastPageFill_ = lastPageUsed_ / (pageHeight_ - bandHeight_);
        return layout;
    }
    double LastPageFill() const { return lastPageFill_; }

private:
    Metrics& For(SheetFont f) {
        switch (f) {
        case SheetFont::Bold: return bold_;
        case SheetFont::Fixed: return fixed_;
        case SheetFont::Heading: return heading_;
        case SheetFont::Title: return title_;
        case SheetFont::Small: return small_;
        case SheetFont::Text: break;
        }
        return text_;
    }

    // Lines of text from y on, at x; returns the height taken.
    double AddLines(std::vector<SheetItem>& items, const QStringList& lines, SheetFont f, double x, double y, double w) {
        Metrics& m = For(f);
        for (const QString& line : lines) {
            // The rectangle is only as high as the ascent, so its bottom is the baseline.
            // PrintSettingsSheet relies on this when it draws the text from the bottom edge.
            items.push_back({SheetItem::Text, f, QRectF(x, y, w, m.Ascent()), line});
            y += m.LineHeight();
        }
        return m.LineHeight() * double(lines.size());
    }

    Block Paragraph(const QString& text, SheetFont f, double spaceBefore = 0, int maxLines = kParagraphLines) {
        Block b;
        const QStringList lines = Wrap(text, For(f), width_, maxLines, true);
        b.height = spaceBefore + AddLines(b.items, lines, f, 0, spaceBefore, width_);
        return b;
    }

    void AddTitle(const SettingsSheet& sheet) {
        Block title = Paragraph(sheet.title, SheetFont::Title);
        title.height += 4 * kTwipsPerPoint * scale_;
        blocks_.push_back(title);
        if (!sheet.firmVersion.isEmpty())
            blocks_.push_back(Paragraph(QStringLiteral("本体バージョン：") + sheet.firmVersion, SheetFont::Text));
        // Marked characters are listed once the whole sheet has been measured.
        noteAt_ = blocks_.size();
    }

    struct Table {
        std::vector<double> widths;
        QStringList heads;
    };

    // Works out two widths per column: nat, at which nothing wraps, and min, at which no phrase is
    // broken. The page width is then shared out in one of three ways, depending on whether the
    // natural widths fit, only the minimum widths fit, or neither does.
    Table SizeColumns(const SheetSection& s) {
        const size_t n = s.columns.size();
        std::vector<double> nat(n), min(n);
        const double pads = 2 * kCellPadX;
        // At scale 1 this is 8 times 9 points, or 1440 twips.
        const double shortValue = kShortValueEms * PointSize(SheetFont::Text) * kTwipsPerPoint * scale_;
        for (size_t c = 0; c < n; ++c) {
            const SheetColumn& col = s.columns[c];
            Metrics& m = For(col.fixedPitch ? SheetFont::Fixed : SheetFont::Text);
            const QString& head = col.shortTitle.isEmpty() ? col.title : col.shortTitle;
            double cellCap = width_;
            // A value longer than maxChars cannot widen its column beyond that many zeros; it
            // wraps instead.
            if (col.maxChars > 0) cellCap = std::min(cellCap, m.Width(QStringLiteral("0")) * col.maxChars);
            double cellNat = 0, cellMin = 0;
            for (const QStringList& row : s.rows) {
                // A row shorter than the column list counts as having empty cells at its end.
                const QString& v = c < size_t(row.size()) ? row.at(qsizetype(c)) : QString();
                cellNat = std::max(cellNat, m.Width(v, cellCap));
                cellMin = std::max(cellMin, m.WidestUnbreakable(v, col.wrapsAnywhere, cellCap));
                // A short value stays on one line: up to maxChars, or as wide as a few words.
                const double whole = m.Width(v, cellCap);
                if (col.maxChars > 0 || whole <= shortValue) cellMin = std::max(cellMin, whole);
            }
            nat[c] = std::max(bold_.Width(col.title), cellNat) + pads;
            // The minimum is based on the short title where there is one, while the natural width
            // uses the full title. This lets a column shrink below its full head.
            min[c] = std::max(bold_.WidestUnbreakable(head, false), cellMin) + pads;
            nat[c] = std::max(nat[c], min[c]);
        }
        const double sumNat = std::accumulate(nat.begin(), nat.end(), 0.0);
        const double sumMin = std::accumulate(min.begin(), min.end(), 0.0);
        Table t;
        t.widths.resize(n);
        if (sumNat <= width_) {
            double stretch = 0;
            // Spare width goes to the stretching columns alone. With 100 to fill and two columns
            // of 40, of which the second stretches, the result is 40 and 60. If no column
            // stretches, the columns share the rest in proportion to their natural widths.
            for (size_t c = 0; c < n; ++c) stretch += s.columns[c].stretches ? nat[c] + 1 : 0;
            for (size_t c = 0; c < n; ++c) {
                const double share = stretch > 0 ? (s.columns[c].stretches ? (nat[c] + 1) / stretch : 0) : nat[c] / sumNat;
                t.widths[c] = nat[c] + (width_ - sumNat) * share;
            }
        } else if (sumMin <= width_) {
            // Each column gets its minimum and a share of the rest, according to how much it still
            // lacks. For a width of 100, natural widths of 80 and 60 and minimums of 50 and 30,
            // the 20 left over is split 10 and 10, which gives 60 and 40.
            for (size_t c = 0; c < n; ++c)
                t.widths[c] = min[c] + (width_ - sumMin) * (sumNat > sumMin ? (nat[c] - min[c]) / (sumNat - sumMin) : 0);
        } else {
            // Even the minimums are too wide, so they shrink by the same factor: 60 out of a total
            // of 120 becomes 50 on a width of 100. Wrap then cuts phrases where it must.
            for (size_t c = 0; c < n; ++c) t.widths[c] = min[c] * width_ / sumMin;
        }
        // The window's short name where the column is narrower than the full head.
        for (size_t c = 0; c < n; ++c) {
            const SheetColumn& col = s.columns[c];
            const bool narrow = !col.shortTitle.isEmpty() && bold_.Width(col.title) + pads > t.widths[c];
            t.heads << (narrow ? col.shortTitle : col.title);
        }
        return t;
    }

    // Builds the head row or a data row. cells may be null only for the head, which takes its text
    // from the table.
    Block Row(const SheetSection& s, const Table& t, const QStringList* cells, bool head) {
        Block b;
        std::vector<QStringList> lines(t.widths.size());
        // Starts at 1 so that a row of empty cells is still one line high.
        int most = 1;
        for (size_t c = 0; c < t.widths.size(); ++c) {
            const SheetColumn& col = s.columns[c];
            const double inner = t.widths[c] - 2 * kCellPadX;
            if (head) {
                lines[c] = Wrap(t.heads.at(qsizetype(c)), bold_, inner, kCellLines, false);
            } else {
                const QString& v = c < size_t(cells->size()) ? cells->at(qsizetype(c)) : QString();
                if (!v.isEmpty())
                    lines[c] = Wrap(v, For(col.fixedPitch ? SheetFont::Fixed : SheetFont::Text), inner, kCellLines, col.wrapsAnywhere);
            }
            most = std::max(most, int(lines[c].size()));
        }
        // The higher of the two fonts sets the line height, so rows with and without fixed-pitch
        // cells come out equally tall.
        const double lineHeight = std::max(text_.LineHeight(), fixed_.LineHeight());
        b.height = most * lineHeight + 2 * kCellPadY;
        // Rows of a writeIn section are at least 2.6 lines high, even when their cells are empty.
        if (!head && s.writeIn) b.height = std::max(b.height, 2.6 * lineHeight + 2 * kCellPadY);
        double x = 0;
        // Items are drawn in list order, so the fill must come before the frames and the text or
        // it would cover them.
        if (head) b.items.push_back({SheetItem::Fill, SheetFont::Text, QRectF(0, 0, width_, b.height), {}});
        for (size_t c = 0; c < t.widths.size(); ++c) {
            const SheetColumn& col = s.columns[c];
            const SheetFont f = head ? SheetFont::Bold : col.fixedPitch ? SheetFont::Fixed : SheetFont::Text;
            b.items.push_back({SheetItem::Frame, f, QRectF(x, 0, t.widths[c], b.height), {}});
            AddLines(b.items, lines[c], f, x + kCellPadX, kCellPadY, t.widths[c] - 2 * kCellPadX);
            x += t.widths[c];
        }
        return b;
    }

    void AddSection(const SheetSection& s, bool last) {
        std::vector<Block> section;
        Block heading = Paragraph(s.heading, SheetFont::Heading, 7 * kTwipsPerPoint * scale_);
        heading.height += 2 * kTwipsPerPoint * scale_;
        heading.keepWithNext = true;
        section.push_back(heading);
        // The index is taken before the head is added to heads_, so it is the slot the head is
        // about to get. Sections without columns use -1.
        const int table = s.columns.empty() ? -1 : int(heads_.size());
        if (table >= 0) {
            const Table t = SizeColumns(s);
            Block head = Row(s, t, nullptr, true);
            head.keepWithNext = true;
            heads_.push_back(head);
            section.push_back(head);
            for (const QStringList& cells : s.rows) {
                Block row = Row(s, t, &cells, false);
                row.isRow = true;
                row.table = table;
                section.push_back(row);
            }
        }
        for (const QString& line : s.lines) {
            Block p = Paragraph(line, SheetFont::Text, 2 * kTwipsPerPoint * scale_);
            // Plain lines count as rows, so a later block may pull them to its page, but with
            // table left at -1 no head is repeated above them.
            p.isRow = true;
            section.push_back(p);
        }
        double total = 0;
        for (const Block& b : section) total += b.height;
        // A section to be kept together is merged into one block only if it takes up at most half
        // the usable page. A taller one stays in separate blocks and may be divided, since moving
        // it whole could leave a large gap.
        if (s.keepTogether && total <= (pageHeight_ - bandHeight_) / 2) {
            Block whole;
            for (const Block& b : section) {
                for (SheetItem item : b.items) {
                    // The height gathered so far is the offset of the next part, so it must be
                    // added before the height grows.
                    item.rect.translate(0, whole.height);
                    whole.items.push_back(item);
                }
                whole.height += b.height;
            }
            // Only the closing section pulls rows along, so that it does not stand alone on a new
            // page.
            whole.pullsRows = last ? kPulledRows : 0;
            blocks_.push_back(whole);
        } else {
            for (Block& b : section) blocks_.push_back(std::move(b));
        }
    }

    // Fills pages from the top: takes blocks while they fit, moves the cut back where blocks
    // belong together, then places them. heads_ is only read here, so a table's head can be
    // repeated on as many pages as needed.
    void Paginate(SheetLayout& layout) {
        if (!missing_.isEmpty()) {
            Block note = Paragraph(kMissingMark + QStringLiteral(" は書体に字形がないため表示できない文字です（") +
                                       missing_.mid(0, 8).join(QStringLiteral("、")) +
                                       (missing_.size() > 8 ? QStringLiteral(" ほか") : QString()) + QStringLiteral("）。"),
                                   SheetFont::Text);
            // Added before any page is formed, so the room for the note is counted. It names at
            // most eight characters and marks that there are more.
            blocks_.insert(blocks_.begin() + qsizetype(noteAt_), note);
        }
        const double room = pageHeight_ - bandHeight_;
        size_t i = 0;
        while (i < blocks_.size()) {
            const int table = blocks_[i].isRow ? blocks_[i].table : -1;
            // A page that starts in the middle of a table gives up the height of the repeated head
            // first. A page that starts with the head block itself does not, because that block is
            // not a row.
            double y = table >= 0 ? heads_[size_t(table)].height : 0;
            size_t j = i;
            while (j < blocks_.size() && (j == i || y + blocks_[j].height <= room)) y += blocks_[j++].height;
            if (j < blocks_.size()) {
                // Moves the cut upwards in two steps. First the next block may take rows along:
                // with pullsRows at 3 and enough rows before it, k ends at j - 3. Then blocks
                // marked keepWithNext at the new cut move too, so a section heading and a table
                // head do not stay behind without their rows. The test k - 1 > i leaves at least
                // one block on the page, so the loop always advances.
                size_t k = j;
                for (int pull = blocks_[j].pullsRows; pull > 0 && k - 1 > i && blocks_[k - 1].isRow; --pull) --k;
                while (k - 1 > i && blocks_[k - 1].keepWithNext) --k;
                j = k;
            }
            std::vector<SheetItem> page;
            double top = bandHeight_;
            auto place = [&page, &top](const Block& b) {
                for (SheetItem item : b.items) {
                    item.rect.translate(0, top);
                    page.push_back(item);
                }
                top += b.height;
            };
            if (table >= 0) place(heads_[size_t(table)]);
            for (size_t b = i; b < j; ++b) place(blocks_[b]);
            // Overwritten for each page, so the value of the last one remains. It includes a
            // repeated table head.
            lastPageUsed_ = top - bandHeight_;
            layout.pages.push_back(std::move(page));
            i = j;
        }
        if (layout.pages.empty()) layout.pages.emplace_back();
    }

    void AddPageHead(const SettingsSheet& sheet, std::vector<SheetItem>& page, int number, int count) {
        const QString right = sheet.date + QStringLiteral("　　%1 / %2").arg(number).arg(count);
        const double rightWidth = small_.Width(right);
        // The device name gets what the date and page number leave over, less a gap of 12 points.
        const double leftWidth = width_ - rightWidth - 12 * kTwipsPerPoint;
        const double lineHeight = small_.LineHeight();
        std::vector<SheetItem> head;
        AddLines(head, Wrap(sheet.deviceType + QStringLiteral("　設定内容一覧"), small_, leftWidth, 1, false), SheetFont::Small, 0, 0,
                 leftWidth);
        AddLines(head, {right}, SheetFont::Small, width_ - rightWidth, 0, rightWidth);
        // The second line is divided into 45% for the code and 53% for the file name, with 2%
        // between them. Each part is limited to one line and shortened if it is longer.
        AddLines(head, Wrap(QStringLiteral("識別コード：") + sheet.idCode, small_, width_ * 0.45, 1, false), SheetFont::Small, 0,
                 lineHeight, width_ * 0.45);
        AddLines(head, Wrap(QStringLiteral("設定ファイル：") + sheet.fileName, small_, width_ * 0.53, 1, false), SheetFont::Small,
                 width_ * 0.47, lineHeight, width_ * 0.53);
        // The rule lies 2 points below the second line. At scale 1 this leaves 6 points of the
        // band before the first block.
        head.push_back({SheetItem::Rule, SheetFont::Small, QRectF(0, 2 * lineHeight + 2 * kTwipsPerPoint, width_, 0), {}});
        page.insert(page.begin(), head.begin(), head.end());
    }

    double scale_;
    // The Metrics objects hold pointers to this list, so a copied Layouter would still report into
    // the list of the one it was copied from.
    QStringList missing_;
    Metrics text_, bold_, fixed_, heading_, title_, small_;
    double width_ = 0, pageHeight_ = 0, bandHeight_ = 0;
    std::vector<Block> blocks_;
    // Indexed by Block::table; entries must stay in the order in which AddSection adds them.
    std::vector<Block> heads_;
    size_t noteAt_ = 0;
    double lastPageUsed_ = 0, lastPageFill_ = 0;
};

}  // namespace

// Returns the first layout that takes one page, or two with the last at least a quarter full. If
// no scale manages that, the best one seen is returned, and larger type wins a tie.
SheetLayout LayOutSettingsSheet(const SettingsSheet& sheet) {
    // Set tighter when the sheet would take a page more than two, or leave its last page nearly
    // empty.
    SheetLayout fallback;
    for (double scale : {1.0, 0.92, 0.85, 0.78}) {
        Layouter layouter(scale);
        SheetLayout layout = layouter.Run(sheet);
        const bool fits = layout.PageCount() <= 2;
        if (layout.PageCount() == 1 || (fits && layouter.LastPageFill() >= 0.25)) return layout;
        // The first layout is kept as a start. It gives way to a two-page one if it has more
        // pages, or to one with fewer pages while both have more than two. If scale 1.0 gives 3
        // pages and 0.92, 0.85 and 0.78 each give 2 with a nearly empty last page, the layout at
        // 0.92 is kept.
        if (fallback.pages.empty() || (fits && fallback.PageCount() > 2) || (!fits && fallback.PageCount() > 2 && layout.PageCount() < fallback.PageCount()))
            fallback = std::move(layout);
    }
    return fallback;
}

void PrintSettingsSheet(const SheetLayout& layout, QPagedPaintDevice& device) {
    // Must come before the painter starts, since Qt does not change the layout of a page already
    // being painted.
    device.setPageLayout(SheetPageLayout());
    QPainter painter(&device);
    if (!painter.isActive()) return;
    // Device pixels per twip: 1440 twips make an inch, so 300 dpi gives about 0.208. The axes are
    // kept apart because a printer's resolutions may differ.
    const double sx = device.logicalDpiX() / (72.0 * kTwipsPerPoint);
    const double sy = device.logicalDpiY() / (72.0 * kTwipsPerPoint);
    // Indexed below by the value of SheetFont, so the order here must match that enum.
    const QFont fonts[] = {MakeFont(SheetFont::Text, layout.scale),    MakeFont(SheetFont::Bold, layout.scale),
                           MakeFont(SheetFont::Fixed, layout.scale),   MakeFont(SheetFont::Heading, layout.scale),
                           MakeFont(SheetFont::Title, layout.scale),   MakeFont(SheetFont::Small, layout.scale)};
    const QColor headFill(0xe8, 0xe8, 0xe8);
    for (size_t p = 0; p < layout.pages.size(); ++p) {
        // The device begins with its first page open, so a new one is started only from the second
        // on.
        if (p > 0) device.newPage();
        // Saved and restored around each page, otherwise the scaling would multiply from page to
        // page.
        painter.save();
        painter.scale(sx, sy);
        painter.setPen(QPen(Qt::black, kBorder));
        painter.setBrush(Qt::NoBrush);
        for (const SheetItem& item : layout.pages[p]) {
            switch (item.kind) {
            case SheetItem::Fill: painter.fillRect(item.rect, headFill); break;
            case SheetItem::Frame: painter.drawRect(item.rect); break;
            case SheetItem::Rule: painter.drawLine(item.rect.topLeft(), item.rect.topRight()); break;
            case SheetItem::Text:
                painter.setFont(fonts[int(item.font)]);
                // This form of drawText takes the baseline, which AddLines has stored as the
                // bottom of the rectangle.
                painter.drawText(QPointF(item.rect.left(), item.rect.bottom()), item.text);
                break;
            }
        }
        painter.restore();
    }
}

// Gives an empty array if the buffer cannot be opened.
QByteArray SettingsSheetPdf(const SettingsSheet& sheet) {
    const SheetLayout layout = LayOutSettingsSheet(sheet);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) return {};
    {
        // The inner scope destroys the writer before the buffer it writes to is closed and the
        // bytes are returned.
        QPdfWriter writer(&buffer);
        // Set before painting, because PrintSettingsSheet derives its scaling from the resolution
        // of the device.
        writer.setResolution(300);
        writer.setCreator(QStringLiteral("kv500"));
        writer.setTitle(sheet.title);
        PrintSettingsSheet(layout, writer);
    }
    buffer.close();
    return bytes;
}
