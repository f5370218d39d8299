// Compiled as engine code by the test core_includes_no_widgets, which passes
// only when this fails to build.
#include <QtWidgets/QWidget>

int probe() {
    return sizeof(QWidget);
}
