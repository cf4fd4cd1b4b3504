// In the sanitizer build: Qt and the font and display libraries under it keep caches until the
// program ends, which LeakSanitizer would report. Any allocation whose stack passes through
// them is left out, so one of ours made inside a Qt signal goes unreported too; the model's
// own tests (no Qt) still see every leak of the toolkit. Compiled into every program that
// links Qt, as the sanitizer runtime looks for it in the program itself.
extern "C" __attribute__((visibility("default"), used)) const char *__lsan_default_suppressions() {
    return "leak:libQt6Core\nleak:libQt6Gui\nleak:libQt6Widgets\nleak:libfontconfig\nleak:libglib-2.0\n"
           "leak:libxcb\nleak:libX11\nleak:libdbus-1\n";
}
