#include "tests/ui/X11Frame.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

QRect X11Frame(const QWidget& window) {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> own(connection, xcb_disconnect);
  if (xcb_connection_has_error(connection) != 0) return {};
  auto top = static_cast<xcb_window_t>(window.winId());
  // The window manager puts the client into its frame: climb to the root's child.
  for (;;) {
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, top), nullptr), std::free);
    if (!tree) return {};
    if (tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE) break;
    top = tree->parent;
  }
  std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
      xcb_get_geometry_reply(connection, xcb_get_geometry(connection, top), nullptr), std::free);
  if (!geometry) return {};
  // Border included: it is part of what the user sees of the frame.
  const int border = geometry->border_width;
  const QRect frame(geometry->x, geometry->y, geometry->width + 2 * border,
                    geometry->height + 2 * border);
  const qreal scale = window.devicePixelRatio();
  if (scale == 1) return frame;
  return QRect(qRound(frame.x() / scale), qRound(frame.y() / scale), qRound(frame.width() / scale),
               qRound(frame.height() / scale));
}
