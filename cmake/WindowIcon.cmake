# The window's icon at the sizes a window offers, as the resources ":/icon/N.argb" of Target: each
# picture's raw ARGB pixels, made from its PNG at build time and stored uncompressed, so that
# showing the icon needs no PNG decoder, no decompressor and no conversion.
function(pairs_add_window_icon target)
  set(icon_files)
  foreach(size IN LISTS PAIRS_WINDOW_ICON_SIZES)
    set(picture ${PROJECT_SOURCE_DIR}/assets/icons/${size}x${size}/pairs.png)
    set(pixels ${CMAKE_CURRENT_BINARY_DIR}/icon/${size}.argb)
    add_custom_command(OUTPUT ${pixels}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/icon
                       COMMAND pairs-icon-pixels ${picture} ${pixels}
                       DEPENDS pairs-icon-pixels ${picture}
                       VERBATIM)
    set_source_files_properties(${pixels} PROPERTIES QT_RESOURCE_ALIAS ${size}.argb)
    list(APPEND icon_files ${pixels})
  endforeach()
  qt_add_resources(${target} "${target}_icon" PREFIX "/icon" FILES ${icon_files} OPTIONS --no-compress)
endfunction()
