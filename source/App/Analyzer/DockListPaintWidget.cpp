#include "DockListPaintWidget.h"

DockListPaintWidget::DockListPaintWidget() : QWidget(nullptr) {}

DockListPaintWidget::~DockListPaintWidget() {}

void DockListPaintWidget::mousePressEvent(QMouseEvent* event) {}

void DockListPaintWidget::mouseMoveEvent(QMouseEvent* event) {}

void DockListPaintWidget::paintEvent(QPaintEvent* event) {}
