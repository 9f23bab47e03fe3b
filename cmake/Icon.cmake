# The program's icon, drawn once in src/icon/zelvo.svg and rendered at 16, 32 and 48 pixels
# when the program is built: ZELVO_ICON_PNGS lists the images, ZELVO_ICON_DIR holds them.

find_program(ZELVO_RSVG_CONVERT rsvg-convert REQUIRED)
set(ZELVO_ICON_SVG ${PROJECT_SOURCE_DIR}/src/icon/zelvo.svg)
set(ZELVO_ICON_SIZES 16 32 48)
set(ZELVO_ICON_DIR ${CMAKE_CURRENT_BINARY_DIR}/icon)
set(ZELVO_ICON_PNGS)
foreach(size ${ZELVO_ICON_SIZES})
  set(_png ${ZELVO_ICON_DIR}/zelvo-${size}.png)
  add_custom_command(OUTPUT ${_png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZELVO_ICON_DIR}
    COMMAND ${ZELVO_RSVG_CONVERT} -w ${size} -h ${size} -o ${_png} ${ZELVO_ICON_SVG}
    DEPENDS ${ZELVO_ICON_SVG} VERBATIM)
  list(APPEND ZELVO_ICON_PNGS ${_png})
endforeach()
