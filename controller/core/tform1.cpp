#include "controller/core/tform1.h"

TForm1::TForm1(QWidget* parent) : QWidget(parent) { setWindowTitle("Kontavoadapter V4.1b"); }
