// A tiny X11 drag source for the real drag-and-drop test. It shows a small
// window at (600, 100); a button press on it starts an XDND drag of the file
// URIs given on the command line, the pointer (moved by xdotool) takes it to the
// target, and the release drops it. Prints "ready", then the action the
// target reported ("copy", "move", ...) or "no drop".
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <string>

namespace {

// Shared by every function below; the atoms are interned once in main before any Send or IsAware
// call can use them.
Display* dpy;
Window self;
Atom aware, selection, enter, position, status, leave, drop, finished, uri_list, copy, move;

// The URIs come percent-encoded, so any bytes of a name survive the command line.
std::string UriList(int argc, char** argv) {
  std::string list;
  for (int i = 1; i < argc; ++i) list += std::string(argv[i]) + "\r\n";
  return list;
}

// Builds one XDND client message in 32-bit format, with this window always in l[0] as the source
// and the four given values after it. An empty event mask sends it to the client that created the
// window.
void Send(Window to, Atom type, long l1, long l2, long l3, long l4) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = to;
  e.xclient.message_type = type;
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(self);
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  e.xclient.data.l[3] = l3;
  e.xclient.data.l[4] = l4;
  XSendEvent(dpy, to, False, NoEventMask, &e);
  XFlush(dpy);
}

bool IsAware(Window w) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  // Reads at most one item of XdndAware, of any type; only a successful read that returns an item
  // counts, and the version it holds is not checked.
  const bool found = XGetWindowProperty(dpy, w, aware, 0, 1, False, AnyPropertyType, &type, &format,
                                        &count, &after, &data) == Success &&
                     count > 0;
  if (data) XFree(data);
  return found;
}

// The XDND-aware window under the pointer, if any.
Window TargetUnderPointer() {
  // Descends from the root one child per step, as XQueryPointer reports it, and returns the first
  // aware child that is not this window. Aware windows nested under plain frames are therefore
  // still found.
  Window w = DefaultRootWindow(dpy);
  for (;;) {
    Window root, child;
    int rx, ry, wx, wy;
    unsigned int mask;
    // Ends with None when the query fails or the pointer rests on the current window with no child
    // under it.
    if (!XQueryPointer(dpy, w, &root, &child, &rx, &ry, &wx, &wy, &mask) || child == None) {
      return None;
    }
    if (child != self && IsAware(child)) return child;
    w = child;
  }
}

}  // namespace

int main(int argc, char** argv) {
  dpy = XOpenDisplay(nullptr);
  if (!dpy) return 2;
  const std::string data = UriList(argc, argv);
  aware = XInternAtom(dpy, "XdndAware", False);
  selection = XInternAtom(dpy, "XdndSelection", False);
  enter = XInternAtom(dpy, "XdndEnter", False);
  position = XInternAtom(dpy, "XdndPosition", False);
  status = XInternAtom(dpy, "XdndStatus", False);
  leave = XInternAtom(dpy, "XdndLeave", False);
  drop = XInternAtom(dpy, "XdndDrop", False);
  finished = XInternAtom(dpy, "XdndFinished", False);
  uri_list = XInternAtom(dpy, "text/uri-list", False);
  copy = XInternAtom(dpy, "XdndActionCopy", False);
  move = XInternAtom(dpy, "XdndActionMove", False);

  XSetWindowAttributes attrs{};
  // Override-redirect keeps the window manager from placing or decorating the window, so it stays
  // at (600, 100) where the pointer will press.
  attrs.override_redirect = True;
  attrs.background_pixel = WhitePixel(dpy, DefaultScreen(dpy));
  attrs.event_mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | ExposureMask;
  self =
      XCreateWindow(dpy, DefaultRootWindow(dpy), 600, 100, 120, 120, 0, CopyFromParent, InputOutput,
                    CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &attrs);
  XMapRaised(dpy, self);
  // Ready once it is on screen: the pointer can then press on it.
  XEvent exposed;
  // Blocks until the first Expose, so "ready" is printed only once the window is mapped and can
  // take the press.
  XWindowEvent(dpy, self, ExposureMask, &exposed);
  std::printf("ready\n");
  std::fflush(stdout);

  Window target = None;
  bool accepted = false;
  for (;;) {
    XEvent e;
    XNextEvent(dpy, &e);
    if (e.type == ButtonPress) {
      // Owning XdndSelection marks a drag as under way; the motion branch checks it. The grab
      // sends motion and the release here even when the pointer is outside the window.
      XSetSelectionOwner(dpy, selection, self, e.xbutton.time);
      XGrabPointer(dpy, self, False, ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                   GrabModeAsync, None, None, e.xbutton.time);
    } else if (e.type == MotionNotify && XGetSelectionOwner(dpy, selection) == self) {
      const Window under = TargetUnderPointer();
      // On a new target: leave the old one, forget its answer, then enter the new one. The XDND
      // protocol version goes in the top byte of l1, and text/uri-list is the only type offered.
      if (under != target) {
        if (target) Send(target, leave, 0, 0, 0, 0);
        target = under;
        accepted = false;
        if (target) Send(target, enter, 5L << 24, static_cast<long>(uri_list), 0, 0);
      }
      if (target) {
        // The root position is packed as x in the high 16 bits and y in the low 16; (700, 150)
        // gives 700 << 16 | 150 = 45875350. Copy is the action asked for.
        Send(target, position, 0, (e.xmotion.x_root << 16) | e.xmotion.y_root,
             static_cast<long>(e.xmotion.time), static_cast<long>(copy));
      }
    } else if (e.type == ClientMessage && e.xclient.message_type == status) {
      // Bit 0 of an XdndStatus says whether the target will take the drop; only the latest status
      // counts.
      accepted = (e.xclient.data.l[1] & 1) != 0;
    } else if (e.type == ButtonRelease) {
      XUngrabPointer(dpy, e.xbutton.time);
      // A release over no target, or over one whose last status refused, ends the run with exit
      // code 1 and sends no leave.
      if (!target || !accepted) {
        std::printf("no drop\n");
        return 1;
      }
      // The target then asks for the selection (answered below) and ends with XdndFinished.
      Send(target, drop, 0, static_cast<long>(e.xbutton.time), 0, 0);
    } else if (e.type == SelectionRequest) {
      const XSelectionRequestEvent& r = e.xselectionrequest;
      XEvent reply{};
      reply.xselection.type = SelectionNotify;
      reply.xselection.requestor = r.requestor;
      reply.xselection.selection = r.selection;
      reply.xselection.target = r.target;
      reply.xselection.time = r.time;
      reply.xselection.property = None;
      // Only text/uri-list gets the data, written as 8-bit items that replace the property. Any
      // other target gets property None, which refuses the request.
      if (r.target == uri_list) {
        XChangeProperty(dpy, r.requestor, r.property, uri_list, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data.data()),
                        static_cast<int>(data.size()));
        reply.xselection.property = r.property;
      }
      XSendEvent(dpy, r.requestor, False, NoEventMask, &reply);
      XFlush(dpy);
    } else if (e.type == ClientMessage && e.xclient.message_type == finished) {
      // l[2] of XdndFinished is the action the target performed; reporting it ends the run with
      // code 0.
      const Atom action = static_cast<Atom>(e.xclient.data.l[2]);
      std::printf("%s\n", action == copy ? "copy" : action == move ? "move" : "other");
      return 0;
    }
  }
}
