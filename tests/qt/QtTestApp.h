#pragma once
// The one QApplication of a test program, on Qt's offscreen platform: no X server is needed.
class QApplication;

namespace vdz::test {
QApplication &qtApp();
}
