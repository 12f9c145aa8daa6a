# The Debian packages (scripts/package), two from one run: rmconv-cli (the
# component "cli": a machine that only converts) and rmconv (the window,
# "gui"). The linked libraries (Qt, the C++ run time) are found by
# dpkg-shlibdeps; the media libraries and SDL are bound at run time, so their
# run-time packages are named here, from the sonames of the headers the build
# used.

# The run-time package of each media library: lib<name><major>, the major
# version read from the headers the engine was built with.
set(media_packages)
foreach(library avcodec avformat avutil swscale swresample avfilter)
  string(TOUPPER ${library} upper)
  set(major "")
  foreach(dir IN LISTS LIBAV_INCLUDE_DIRS)
    foreach(header version_major.h version.h)
      if(major STREQUAL "" AND EXISTS ${dir}/lib${library}/${header})
        file(STRINGS ${dir}/lib${library}/${header} line REGEX "^#define LIB${upper}_VERSION_MAJOR +[0-9]+")
        string(REGEX REPLACE ".* ([0-9]+)$" "\\1" major "${line}")
      endif()
    endforeach()
  endforeach()
  if(major STREQUAL "")
    message(FATAL_ERROR "no LIB${upper}_VERSION_MAJOR in the headers of lib${library}")
  endif()
  list(APPEND media_packages lib${library}${major})
endforeach()
# SDL's run time, for the player: libSDL2-2.0.so.0.
set(sdl_package libsdl2-2.0-0)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rmconv)
set(CPACK_PACKAGE_VENDOR "rmconv developers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli gui)

set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(package_version ${PACKAGE_VERSION_FULL})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(RMCONV_HOMEPAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${RMCONV_HOMEPAGE})
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The engine library is the packages' own, in a private folder: no ldconfig.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${RMCONV_APP_DIR})
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

set(CPACK_DEBIAN_CLI_PACKAGE_NAME rmconv-cli)
set(CPACK_COMPONENT_CLI_DESCRIPTION
    "batch converter for RealMedia videos, command line\n"
    "rmconv-cli converts RealMedia files (RM, RMVB) into MP4, AVI, FLV, 3GP, MPEG,\n"
    "DVD and other formats from scripts, with the options of the ffmpeg command\n"
    "or a profile of the rmconv catalog, and rmconv-cluster spreads a folder tree\n"
    "over several machines with GNU parallel. It needs no display.")
string(REPLACE ";" "" CPACK_COMPONENT_CLI_DESCRIPTION "${CPACK_COMPONENT_CLI_DESCRIPTION}")
string(JOIN ", " CPACK_DEBIAN_CLI_PACKAGE_DEPENDS ${media_packages})
set(CPACK_DEBIAN_CLI_PACKAGE_RECOMMENDS "parallel, jq, openssh-client")
set(CPACK_DEBIAN_CLI_PACKAGE_SUGGESTS "rsync, rmconv")

set(CPACK_DEBIAN_GUI_PACKAGE_NAME rmconv)
set(CPACK_COMPONENT_GUI_DESCRIPTION
    "batch converter for RealMedia videos (RM, RMVB)\n"
    "A desktop program (Chinese and English interface) that converts many RealMedia\n"
    "files at once into MP4, AVI, FLV, 3GP, MPEG, DVD and other formats, with a clip\n"
    "range, crop and text watermark per file and a built-in preview player.")
string(REPLACE ";" "" CPACK_COMPONENT_GUI_DESCRIPTION "${CPACK_COMPONENT_GUI_DESCRIPTION}")
# The window needs a platform plugin and a font with Chinese characters.
# Qt's own buttons and dialogs (file dialog, Yes and No) in Chinese.
string(JOIN ", " CPACK_DEBIAN_GUI_PACKAGE_DEPENDS "rmconv-cli (= ${package_version})" ${sdl_package}
       "qt6-qpa-plugins" "fonts-wqy-microhei | fonts-wqy-zenhei | fonts-noto-cjk" "qt6-translations-l10n")
set(CPACK_DEBIAN_GUI_PACKAGE_RECOMMENDS "xdg-utils")

include(CPack)
