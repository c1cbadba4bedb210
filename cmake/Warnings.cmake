# One INTERFACE target carries the project's warning flags (and the sanitizers when asked for);
# every target of ours links it.
add_library(pairs_warnings INTERFACE)
target_compile_options(pairs_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(PAIRS_WERROR)
  target_compile_options(pairs_warnings INTERFACE -Werror)
endif()
if(PAIRS_SANITIZE)
  target_compile_options(pairs_warnings INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                  -fno-sanitize-recover=all)
  target_link_options(pairs_warnings INTERFACE -fsanitize=address,undefined)
endif()
