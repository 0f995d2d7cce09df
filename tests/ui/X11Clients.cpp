/*
 * Asks the X server directly over xcb about windows and the window manager. Each public function
 * opens its own connection, sends its requests, waits for the replies and disconnects on return,
 * so no state is shared between calls. Searching and closing both walk the window tree from the
 * root and compare WM_NAME byte for byte with the wanted title. Without a connection the results
 * are empty, 0 or false.
 */
#include "tests/ui/X11Clients.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// xcb hands out replies allocated with malloc, which the caller must free. A failed request gives
// null, for which unique_ptr skips the call to free.
template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

using Connection = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;

Connection Connect() {
  Connection connection(xcb_connect(nullptr, nullptr), xcb_disconnect);
  // xcb_connect returns an object even on failure, and that object must still be disconnected:
  // reset does so and leaves null as the sign of failure.
  if (xcb_connection_has_error(connection.get()) != 0) connection.reset();
  return connection;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  // The 0 asks the server to create a missing atom, so XCB_ATOM_NONE comes back only when the
  // request itself fails.
  Reply<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name),
                            nullptr),
      std::free);
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::string Title(xcb_connection_t* c, xcb_window_t window) {
  // The length counts 4-byte units: at most 4096 bytes of a title are read. A window without
  // WM_NAME yields "".
  Reply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(
          c, xcb_get_property(c, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
          nullptr),
      std::free);
  if (!reply) return {};
  return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                     static_cast<size_t>(xcb_get_property_value_length(reply.get())));
}

void Collect(xcb_connection_t* c, xcb_window_t window, const std::string& title,
             std::vector<uint32_t>& found) {
  if (Title(c, window) == title) found.push_back(window);
  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr),
                                     std::free);
  // A window can vanish between being listed and being queried; its subtree is then skipped.
  if (!tree) return;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
    Collect(c, children[i], title, found);
}

std::vector<uint32_t> Titled(xcb_connection_t* c, const std::string& title) {
  std::vector<uint32_t> found;
  // The iterator starts at the first screen.
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  Collect(c, screen->root, title, found);
  return found;
}

}  // namespace

std::vector<uint32_t> X11WindowsTitled(const std::string& title) {
  const Connection connection = Connect();
  if (!connection) return {};
  return Titled(connection.get(), title);
}

int CloseX11Windows(const std::string& title) {
  const Connection connection = Connect();
  if (!connection) return 0;
  xcb_connection_t* c = connection.get();
  const xcb_atom_t protocols = Atom(c, "WM_PROTOCOLS");
  const xcb_atom_t deleteWindow = Atom(c, "WM_DELETE_WINDOW");
  const std::vector<uint32_t> windows = Titled(c, title);
  for (const uint32_t window : windows) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = protocols;
    message.data.data32[0] = deleteWindow;
    message.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the message to the client that created the
    // window.
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
  }
  // A round trip: the messages have reached the server when it answers.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  return static_cast<int>(windows.size());
}

bool X11WindowManagerRuns() {
  const Connection connection = Connect();
  if (!connection) return false;
  xcb_connection_t* c = connection.get();
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  Reply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(c,
                             xcb_get_property(c, 0, screen->root, Atom(c, "_NET_SUPPORTING_WM_CHECK"),
                                              XCB_ATOM_WINDOW, 0, 1),
                             nullptr),
      std::free);
  return reply && xcb_get_property_value_length(reply.get()) > 0;
}
