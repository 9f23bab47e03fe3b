# The Windows program: the platform layer on the Win32 API and the WebBrowser control,
# its resources, and one statically linked Project1.exe.

find_program(ZELVO_RSVG_CONVERT rsvg-convert REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# The main icon, drawn from the program's one icon drawing at 16, 32 and 48 pixels.
set(_icon_svg ${PROJECT_SOURCE_DIR}/src/icon/zelvo.svg)
set(_icon_pngs)
foreach(size 16 32 48)
  set(_png ${CMAKE_CURRENT_BINARY_DIR}/icon/zelvo-${size}.png)
  add_custom_command(OUTPUT ${_png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/icon
    COMMAND ${ZELVO_RSVG_CONVERT} -w ${size} -h ${size} -o ${_png} ${_icon_svg}
    DEPENDS ${_icon_svg} VERBATIM)
  list(APPEND _icon_pngs ${_png})
endforeach()
set(ZELVO_ICON_FILE ${CMAKE_CURRENT_BINARY_DIR}/icon/zelvo.ico)
add_custom_command(OUTPUT ${ZELVO_ICON_FILE}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/make_ico.py ${ZELVO_ICON_FILE} ${_icon_pngs}
  DEPENDS ${_icon_pngs} ${PROJECT_SOURCE_DIR}/cmake/make_ico.py VERBATIM)

set(ZELVO_MANIFEST_FILE ${PROJECT_SOURCE_DIR}/src/win32/Project1.manifest)
configure_file(src/win32/Project1.rc.in ${CMAKE_CURRENT_BINARY_DIR}/Project1.rc @ONLY)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/Project1.rc PROPERTIES
  OBJECT_DEPENDS "${ZELVO_ICON_FILE};${ZELVO_MANIFEST_FILE}")

# The Windows side of the layer (Windows headers only) and the adapters to the core's
# seams (core headers only), in one library.
add_library(zelvo_win32 STATIC
  src/win32/Window.cpp
  src/win32/Automation.cpp
  src/win32/WebBrowserHost.cpp
  src/win32/ComDispatch.cpp
  src/win32/Win32Platform.cpp
  src/win32/Win32Browser.cpp
)
target_include_directories(zelvo_win32 PUBLIC src/win32 src/windows)
target_link_libraries(zelvo_win32 PUBLIC zelvo_core zelvo_ansitext ole32 oleaut32 uuid shell32 user32 gdi32)

add_executable(Project1 WIN32 src/win32/main.cpp ${CMAKE_CURRENT_BINARY_DIR}/Project1.rc)
target_link_libraries(Project1 PRIVATE zelvo_win32)
