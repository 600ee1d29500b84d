// Runtime defaults of the sanitizer builds (the environment's ASAN_OPTIONS etc. still win).
extern "C" {

const char* __asan_default_options() { return "detect_leaks=1:abort_on_error=0:strict_string_checks=1"; }

const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

const char* __lsan_default_options() { return "suppressions=" KV_LSAN_SUPPRESSIONS; }

}
