// A library whose export makes no page.
#include "Marker.h"

class QWidget;
extern "C" __attribute__((visibility("default"))) QWidget* GetMainParWnd(QWidget*, QWidget*) { return nullptr; }
