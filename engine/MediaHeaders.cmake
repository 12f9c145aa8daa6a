# The media libraries and SDL are bound at run time: their headers are used,
# their libraries are never linked. Included by the main build and the fuzzing
# build.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBAV REQUIRED libavcodec libavformat libavutil libswscale
                  libswresample libavfilter libavdevice)
pkg_check_modules(SDL2 REQUIRED sdl2)
add_library(rmconv_media_headers INTERFACE)
target_include_directories(rmconv_media_headers SYSTEM INTERFACE ${LIBAV_INCLUDE_DIRS} ${SDL2_INCLUDE_DIRS})
