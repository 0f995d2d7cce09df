#pragma once
// A window's place on an X screen as the window manager framed it: the
// rectangle of its top-level frame window in root coordinates, asked of the
// X server itself, not of Qt.

#include <QRect>
#include <QWidget>

// The frame's rectangle, or the window's own when no window manager framed it,
// in Qt's device-independent pixels (the X server's divided by the window's
// scale factor, so at a scale of 2 to within a pixel).
QRect X11Frame(const QWidget& window);
