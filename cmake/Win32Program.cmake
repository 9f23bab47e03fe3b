# The Windows program: the platform layer on the Win32 API and the WebBrowser control,
# its resources, and one statically linked Project1.exe.

find_package(Python3 REQUIRED COMPONENTS Interpreter)
include(cmake/Icon.cmake)

# The main icon resource: the three images in one icon file.
set(ZELVO_ICON_FILE ${CMAKE_CURRENT_BINARY_DIR}/icon/zelvo.ico)
add_custom_command(OUTPUT ${ZELVO_ICON_FILE}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/make_ico.py ${ZELVO_ICON_FILE} ${ZELVO_ICON_PNGS}
  DEPENDS ${ZELVO_ICON_PNGS} ${PROJECT_SOURCE_DIR}/cmake/make_ico.py VERBATIM)

set(ZELVO_MANIFEST_FILE ${PROJECT_SOURCE_DIR}/src/win32/Project1.manifest)
configure_file(src/win32/Project1.rc.in ${CMAKE_CURRENT_BINARY_DIR}/Project1.rc @ONLY)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/Project1.rc PROPERTIES
  OBJECT_DEPENDS "${ZELVO_ICON_FILE};${ZELVO_MANIFEST_FILE}")

# Where a window goes and how large it is: plain arithmetic, which the unit tests run too.
add_library(zelvo_placement STATIC src/win32/Placement.cpp)
target_include_directories(zelvo_placement PUBLIC src/win32)

# The platform layer: the core's seams on the Win32 API and the WebBrowser control.
add_library(zelvo_win32 STATIC
  src/win32/Process.cpp
  src/win32/EventLoop.cpp
  src/win32/ActiveObjects.cpp
  src/win32/MessageBoxes.cpp
  src/win32/Dpi.cpp
  src/win32/Window.cpp
  src/win32/Popups.cpp
  src/win32/Automation.cpp
  src/win32/OleSite.cpp
  src/win32/WebBrowserHost.cpp
  src/win32/NavigateErrors.cpp
  src/win32/RetryPage.cpp
  src/win32/RetryAfterQuery.cpp
  src/win32/LoadProgress.cpp
  src/win32/Win32Platform.cpp
  src/win32/Win32Browser.cpp
)
target_include_directories(zelvo_win32 PUBLIC src/win32 src/windows)
target_link_libraries(zelvo_win32 PUBLIC zelvo_placement zelvo_core zelvo_ansitext ole32 oleaut32 uuid shell32 user32 gdi32 comctl32 wininet)

add_executable(Project1 WIN32 src/win32/main.cpp ${CMAKE_CURRENT_BINARY_DIR}/Project1.rc)
target_link_libraries(Project1 PRIVATE zelvo_win32)
