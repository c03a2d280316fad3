"""A window manager just large enough for the shell's tests, on libX11
through ctypes: it maps the windows that ask to be mapped (and gives them the
input focus, as a desktop does), passes their configure requests on and
iconifies (unmaps) a window that asks for it with WM_CHANGE_STATE. Without a
window manager a minimise request goes unanswered and a window never
changes state. It announces no EWMH support, so GTK treats an unmap it did
not ask for as iconified and focuses with XSetInputFocus."""
import ctypes
import threading

MAP_REQUEST, CONFIGURE_REQUEST, CLIENT_MESSAGE = 20, 23, 33
SUBSTRUCTURE_NOTIFY, SUBSTRUCTURE_REDIRECT = 1 << 19, 1 << 20
ICONIC_STATE = 3
REVERT_TO_PARENT, CURRENT_TIME = 2, 0


class _Event(ctypes.Structure):
    # XEvent is a union of 24 longs; the fields are read at their offsets.
    _fields_ = [("pad", ctypes.c_long * 24)]


class _MapRequest(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("parent", ctypes.c_ulong), ("window", ctypes.c_ulong)]


class _ConfigureRequest(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("parent", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("above", ctypes.c_ulong), ("detail", ctypes.c_int),
                ("value_mask", ctypes.c_ulong)]


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _WindowChanges(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("sibling", ctypes.c_ulong), ("stack_mode", ctypes.c_int)]


_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


def start():
    """Takes the display of $DISPLAY over as its window manager, on a thread
    of its own (its own connection, used by that thread only). Returns
    the names of what it did, in order, for a test to read."""
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_Event)]
    x.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XUnmapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
    x.XConfigureWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint, ctypes.POINTER(_WindowChanges)]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]

    display = x.XOpenDisplay(None)
    if not display:
        raise RuntimeError("no X display to manage")
    # A window gone before its request is handled gives a BadWindow: ignored.
    ignore = _ERROR_HANDLER(lambda _display, _error: 0)
    x.XSetErrorHandler(ignore)
    x.XSelectInput(display, x.XDefaultRootWindow(display), SUBSTRUCTURE_REDIRECT | SUBSTRUCTURE_NOTIFY)
    x.XSync(display, 0)
    change_state = x.XInternAtom(display, b"WM_CHANGE_STATE", 0)
    done = []

    def serve():
        event = _Event()
        while True:
            x.XNextEvent(display, ctypes.byref(event))
            kind = ctypes.cast(ctypes.byref(event), ctypes.POINTER(ctypes.c_int))[0]
            if kind == MAP_REQUEST:
                request = ctypes.cast(ctypes.byref(event), ctypes.POINTER(_MapRequest)).contents
                x.XMapWindow(display, request.window)
                x.XSync(display, 0)
                x.XSetInputFocus(display, request.window, REVERT_TO_PARENT, CURRENT_TIME)
                done.append("map")
            elif kind == CONFIGURE_REQUEST:
                request = ctypes.cast(ctypes.byref(event), ctypes.POINTER(_ConfigureRequest)).contents
                changes = _WindowChanges(request.x, request.y, request.width, request.height, request.border_width,
                                         request.above, request.detail)
                x.XConfigureWindow(display, request.window, request.value_mask & 0x7F, ctypes.byref(changes))
            elif kind == CLIENT_MESSAGE:
                message = ctypes.cast(ctypes.byref(event), ctypes.POINTER(_ClientMessage)).contents
                if message.message_type == change_state and message.data[0] == ICONIC_STATE:
                    x.XUnmapWindow(display, message.window)
                    done.append("iconify")
            x.XFlush(display)

    threading.Thread(target=serve, daemon=True).start()
    start.keep = (x, ignore)  # the library and the callback live as long as the thread
    return done
