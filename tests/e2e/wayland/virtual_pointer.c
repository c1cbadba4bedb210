/* A pointer for the Wayland end-to-end tests: moves and clicks on the compositor's seat through the
 * virtual-pointer protocol, one command a line from standard input:
 *   move X Y X_EXTENT Y_EXTENT   put the pointer at X/X_EXTENT, Y/Y_EXTENT of the output layout
 *   click                        press and release the left button
 * Each command is answered with "ok" once the compositor has received it, so the caller knows
 * the input is on its way to the window; an unknown command is answered with "error". */
#define _POSIX_C_SOURCE 200809L

#include <linux/input-event-codes.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

struct globals {
  struct wl_seat* seat;
  struct zwlr_virtual_pointer_manager_v1* manager;
};

static void on_global(void* data, struct wl_registry* registry, uint32_t name,
                      const char* interface, uint32_t version) {
  struct globals* globals = data;
  (void)version;
  if (strcmp(interface, wl_seat_interface.name) == 0 && !globals->seat)
    globals->seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
  else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
    globals->manager =
        wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
}

static void on_global_remove(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data;
  (void)registry;
  (void)name;
}

static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};

/* Milliseconds on the monotonic clock, as input devices stamp their events. */
static uint32_t now_ms(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (uint32_t)(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

static void press_left(struct zwlr_virtual_pointer_v1* pointer,
                       enum wl_pointer_button_state state) {
  zwlr_virtual_pointer_v1_button(pointer, now_ms(), BTN_LEFT, state);
  zwlr_virtual_pointer_v1_frame(pointer);
}

/* Carries out one command line; returns 0 when it was understood. */
static int run_command(struct zwlr_virtual_pointer_v1* pointer, const char* line) {
  unsigned x, y, x_extent, y_extent;
  if (sscanf(line, "move %u %u %u %u", &x, &y, &x_extent, &y_extent) == 4 && x_extent > 0 &&
      y_extent > 0) {
    zwlr_virtual_pointer_v1_motion_absolute(pointer, now_ms(), x, y, x_extent, y_extent);
    zwlr_virtual_pointer_v1_frame(pointer);
    return 0;
  }
  if (strcmp(line, "click\n") == 0) {
    press_left(pointer, WL_POINTER_BUTTON_STATE_PRESSED);
    press_left(pointer, WL_POINTER_BUTTON_STATE_RELEASED);
    return 0;
  }
  return 1;
}

int main(void) {
  struct wl_display* display = wl_display_connect(NULL);
  if (!display) {
    fprintf(stderr, "virtual_pointer: cannot connect to the Wayland display\n");
    return 1;
  }
  struct globals globals = {NULL, NULL};
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, &globals);
  wl_display_roundtrip(display);
  if (!globals.manager) {
    fprintf(stderr, "virtual_pointer: the compositor offers no virtual pointer\n");
    return 1;
  }
  struct zwlr_virtual_pointer_v1* pointer =
      zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.manager, globals.seat);
  if (wl_display_roundtrip(display) < 0) return 1;
  printf("ready\n");
  fflush(stdout);

  char line[256];
  while (fgets(line, sizeof line, stdin)) {
    int failed = run_command(pointer, line);
    if (wl_display_roundtrip(display) < 0) {
      fprintf(stderr, "virtual_pointer: the connection to the compositor broke\n");
      return 1;
    }
    printf(failed ? "error\n" : "ok\n");
    fflush(stdout);
  }
  zwlr_virtual_pointer_v1_destroy(pointer);
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return 0;
}
