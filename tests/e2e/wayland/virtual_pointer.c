/* A pointer and a keyboard for the Wayland end-to-end tests, made once and kept for the whole
 * test: moves, clicks and keys on the compositor's seat through the virtual-pointer and
 * virtual-keyboard protocols, one command a line from standard input:
 *   move X Y X_EXTENT Y_EXTENT   put the pointer at X/X_EXTENT, Y/Y_EXTENT of the output layout
 *   click                        press and release the left button
 *   key NAME[+NAME...]           press the keys in order and release them in reverse, named as
 *                                xdotool names them ("Right", "ctrl+End", "alt+n", "space")
 * Each command is answered with "ok" once the compositor has received it, so the caller knows
 * the input is on its way to the window; an unknown command or key is answered with "error".
 * The keyboard's key map is given once, before the first key: a keyboard made afresh for each
 * key makes the compositor hand the window a new key map and the focus again around each, and
 * a key may come while the window is between the two. */
#define _GNU_SOURCE

#include <linux/input-event-codes.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <wayland-client.h>

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

struct globals {
  struct wl_seat* seat;
  struct zwlr_virtual_pointer_manager_v1* manager;
  struct zwp_virtual_keyboard_manager_v1* keyboards;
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
  else if (strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
    globals->keyboards =
        wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1);
}

static void on_global_remove(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data;
  (void)registry;
  (void)name;
}

static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};

/* The keys the keyboard has, by their key symbols' names; the key at index i has the key map's
 * code i + 9, which the protocol sends as i + 1. */
static const char* const key_names[] = {
    "Control_L", "Alt_L", "Shift_L", "Left",   "Right",  "Up",  "Down",      "Home",   "End",
    "Prior",     "Next",  "space",   "Return", "Escape", "Tab", "BackSpace", "Delete", "a",
    "b",         "c",     "d",       "e",      "f",      "g",   "h",         "i",      "j",
    "k",         "l",     "m",       "n",      "o",      "p",   "q",         "r",      "s",
    "t",         "u",     "v",       "w",      "x",      "y",   "z",         "0",      "1",
    "2",         "3",     "4",       "5",      "6",      "7",   "8",         "9"};
enum { key_count = sizeof key_names / sizeof key_names[0], first_code = 9 };

/* xdotool's short names for the modifiers, the keys they stand for, and the bit each sets in
 * the modifiers' state: XKB's real modifiers Shift, Control and Mod1 are its first, third and
 * fourth. */
static const struct {
  const char* name;
  const char* key;
  uint32_t mask;
} modifiers[] = {
    {"shift", "Shift_L", 1u << 0}, {"ctrl", "Control_L", 1u << 2}, {"alt", "Alt_L", 1u << 3}};
enum { modifier_count = sizeof modifiers / sizeof modifiers[0] };

/* The index of the key named name, or -1. */
static int key_index(const char* name) {
  for (int i = 0; i < modifier_count; ++i)
    if (strcmp(name, modifiers[i].name) == 0) name = modifiers[i].key;
  for (int i = 0; i < key_count; ++i)
    if (strcmp(name, key_names[i]) == 0) return i;
  return -1;
}

/* Writes the key map in XKB's text form, ended by a zero byte: each key one symbol, the
 * modifier keys mapped to their modifiers, the types and compatibility rules the compositor's
 * own. */
static void write_keymap(FILE* file) {
  fprintf(file, "xkb_keymap {\nxkb_keycodes \"pairs\" {\nminimum = 8;\nmaximum = 255;\n");
  for (int i = 0; i < key_count; ++i) fprintf(file, "<K%d> = %d;\n", i, first_code + i);
  fprintf(file,
          "};\nxkb_types \"pairs\" { include \"complete\" };\n"
          "xkb_compatibility \"pairs\" { include \"complete\" };\nxkb_symbols \"pairs\" {\n");
  for (int i = 0; i < key_count; ++i) fprintf(file, "key <K%d> { [ %s ] };\n", i, key_names[i]);
  fprintf(file, "modifier_map Control { <K%d> };\nmodifier_map Mod1 { <K%d> };\n",
          key_index("Control_L"), key_index("Alt_L"));
  fprintf(file, "modifier_map Shift { <K%d> };\n};\n};\n", key_index("Shift_L"));
  fputc('\0', file);
}

/* Gives the keyboard its key map, through a memory file the compositor maps; 0 on success. */
static int give_keymap(struct zwp_virtual_keyboard_v1* keyboard) {
  int fd = memfd_create("pairs-keymap", MFD_CLOEXEC);
  FILE* file = fd < 0 ? NULL : fdopen(fd, "w");
  if (!file) return 1;
  write_keymap(file);
  long size = ftell(file);
  if (fflush(file) != 0 || size <= 0) {
    fclose(file);
    return 1;
  }
  zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fileno(file),
                                 (uint32_t)size);
  fclose(file);
  return 0;
}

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

/* The modifiers' bit for the key at index, 0 for a key that is none. */
static uint32_t modifier_mask(int index) {
  for (int i = 0; i < modifier_count; ++i)
    if (strcmp(key_names[index], modifiers[i].key) == 0) return modifiers[i].mask;
  return 0;
}

/* Presses or releases the key at index. The compositor leaves a virtual keyboard's modifiers'
 * state to its client: a modifier key sends the new state after itself. */
static void send_key(struct zwp_virtual_keyboard_v1* keyboard, int index, uint32_t state,
                     uint32_t* held) {
  zwp_virtual_keyboard_v1_key(keyboard, now_ms(), (uint32_t)index + first_code - 8, state);
  uint32_t mask = modifier_mask(index);
  if (mask == 0) return;
  *held = state == WL_KEYBOARD_KEY_STATE_PRESSED ? *held | mask : *held & ~mask;
  zwp_virtual_keyboard_v1_modifiers(keyboard, *held, 0, 0, 0);
}

/* Presses the keys of a "key" command's NAME[+NAME...] in order and releases them in reverse;
 * returns 0 when every name is one of the keyboard's keys. */
static int type_keys(struct zwp_virtual_keyboard_v1* keyboard, const char* names) {
  char copy[256];
  int keys[8], count = 0;
  snprintf(copy, sizeof copy, "%s", names);
  copy[strcspn(copy, "\n")] = '\0';
  for (char* name = strtok(copy, "+"); name; name = strtok(NULL, "+")) {
    int index = key_index(name);
    if (index < 0 || count == (int)(sizeof keys / sizeof keys[0])) return 1;
    keys[count++] = index;
  }
  if (count == 0) return 1;
  uint32_t held = 0;
  for (int i = 0; i < count; ++i) send_key(keyboard, keys[i], WL_KEYBOARD_KEY_STATE_PRESSED, &held);
  for (int i = count - 1; i >= 0; --i)
    send_key(keyboard, keys[i], WL_KEYBOARD_KEY_STATE_RELEASED, &held);
  return 0;
}

/* Carries out one command line; returns 0 when it was understood. */
static int run_command(struct zwlr_virtual_pointer_v1* pointer,
                       struct zwp_virtual_keyboard_v1* keyboard, const char* line) {
  if (strncmp(line, "key ", 4) == 0) return type_keys(keyboard, line + 4);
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
  struct globals globals = {NULL, NULL, NULL};
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, &globals);
  wl_display_roundtrip(display);
  if (!globals.manager || !globals.keyboards) {
    fprintf(stderr, "virtual_pointer: the compositor offers no virtual pointer or keyboard\n");
    return 1;
  }
  struct zwlr_virtual_pointer_v1* pointer =
      zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.manager, globals.seat);
  struct zwp_virtual_keyboard_v1* keyboard =
      zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(globals.keyboards, globals.seat);
  if (give_keymap(keyboard) != 0) {
    fprintf(stderr, "virtual_pointer: the key map could not be written\n");
    return 1;
  }
  if (wl_display_roundtrip(display) < 0) return 1;
  printf("ready\n");
  fflush(stdout);

  char line[256];
  while (fgets(line, sizeof line, stdin)) {
    int failed = run_command(pointer, keyboard, line);
    if (wl_display_roundtrip(display) < 0) {
      fprintf(stderr, "virtual_pointer: the connection to the compositor broke\n");
      return 1;
    }
    printf(failed ? "error\n" : "ok\n");
    fflush(stdout);
  }
  zwp_virtual_keyboard_v1_destroy(keyboard);
  zwlr_virtual_pointer_v1_destroy(pointer);
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return 0;
}
