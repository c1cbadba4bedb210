/* A pointer and a keyboard for the end-to-end tests on KWin (Wayland), through KWin's fake-input
 * protocol, one command a line from standard input:
 *   move X Y        put the pointer at (X, Y), in the desktop's logical pixels (fractions allowed)
 *   click           press and release the left button
 *   press CODE      press the key of the given evdev code
 *   release CODE    release it
 * Each command is answered with "ok" once the compositor has received it, so the caller knows
 * the input is on its way to the window; an unknown command, or keys where the compositor's
 * protocol has none, is answered with "error". */
#define _POSIX_C_SOURCE 200809L

#include <linux/input-event-codes.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <wayland-client.h>

#include "fake-input-client-protocol.h"

enum { KEYS_SINCE = 4, ABSOLUTE_MOTION_SINCE = 3, PRESSED = 1, RELEASED = 0 };

struct globals {
  struct org_kde_kwin_fake_input* input;
  uint32_t version;
};

static void on_global(void* data, struct wl_registry* registry, uint32_t name,
                      const char* interface, uint32_t version) {
  struct globals* globals = data;
  if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && !globals->input) {
    globals->version = version < KEYS_SINCE ? version : KEYS_SINCE;
    globals->input =
        wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, globals->version);
  }
}

static void on_global_remove(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data;
  (void)registry;
  (void)name;
}

static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};

/* Carries out one command line; returns 0 when it was understood and can be sent. */
static int run_command(const struct globals* globals, const char* line) {
  double x, y;
  unsigned code;
  if (sscanf(line, "move %lf %lf", &x, &y) == 2 && x >= 0 && y >= 0) {
    if (globals->version < ABSOLUTE_MOTION_SINCE) return 1;
    org_kde_kwin_fake_input_pointer_motion_absolute(globals->input, wl_fixed_from_double(x),
                                                    wl_fixed_from_double(y));
    return 0;
  }
  if (strcmp(line, "click\n") == 0) {
    org_kde_kwin_fake_input_button(globals->input, BTN_LEFT, PRESSED);
    org_kde_kwin_fake_input_button(globals->input, BTN_LEFT, RELEASED);
    return 0;
  }
  int pressed = sscanf(line, "press %u", &code) == 1;
  if (pressed || sscanf(line, "release %u", &code) == 1) {
    if (globals->version < KEYS_SINCE) return 1;
    org_kde_kwin_fake_input_keyboard_key(globals->input, code, pressed ? PRESSED : RELEASED);
    return 0;
  }
  return 1;
}

int main(void) {
  struct wl_display* display = wl_display_connect(NULL);
  if (!display) {
    fprintf(stderr, "fake_input: cannot connect to the Wayland display\n");
    return 1;
  }
  struct globals globals = {NULL, 0};
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, &globals);
  wl_display_roundtrip(display);
  if (!globals.input) {
    fprintf(stderr, "fake_input: the compositor offers no fake input\n");
    return 1;
  }
  org_kde_kwin_fake_input_authenticate(globals.input, "pairs tests",
                                       "plays the game as a player would");
  if (wl_display_roundtrip(display) < 0) return 1;
  printf("ready\n");
  fflush(stdout);

  char line[256];
  while (fgets(line, sizeof line, stdin)) {
    int failed = run_command(&globals, line);
    if (wl_display_roundtrip(display) < 0) {
      fprintf(stderr, "fake_input: the connection to the compositor broke\n");
      return 1;
    }
    printf(failed ? "error\n" : "ok\n");
    fflush(stdout);
  }
  /* Disconnecting ends the input: the protocol has no request to end it before version 5. */
  wl_display_disconnect(display);
  return 0;
}
