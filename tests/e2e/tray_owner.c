/* Prints the window that owns the notification area of the default screen and exits 0;
   exits 1 when there is none, 2 when the display cannot be opened. */
#include <X11/Xlib.h>
#include <stdio.h>

int main(void) {
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        return 2;
    }
    char name[64];
    snprintf(name, sizeof name, "_NET_SYSTEM_TRAY_S%d", DefaultScreen(display));
    const Window owner = XGetSelectionOwner(display, XInternAtom(display, name, False));
    XCloseDisplay(display);
    if (owner == None) {
        return 1;
    }
    printf("0x%lx\n", owner);
    return 0;
}
