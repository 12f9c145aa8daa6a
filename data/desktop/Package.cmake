# The Debian package (scripts/package). The linked libraries (Qt, the C++
# run time) are found by dpkg-shlibdeps; the media libraries and SDL are
# bound at run time, so their run-time packages are named here.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rmconv)
set(CPACK_PACKAGE_VENDOR "rmconv developers")
set(CPACK_PACKAGE_CONTACT "rmconv developers <maintainers@rmconv.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch converter for RealMedia videos (RM, RMVB)")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "A desktop program (Chinese and English interface) that converts many RealMedia\n"
       "files at once into MP4, AVI, FLV, 3GP, MPEG, DVD and other formats, with a clip\n"
       "range, crop and text watermark per file and a built-in preview player.\n"
       "rmconv-cli runs the same conversions from scripts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${RMCONV_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The engine library is the package's own.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${RMCONV_APP_DIR})
set(runtime_packages
    "libavcodec59" "libavformat59" "libavutil57" "libswscale6" "libswresample4"
    "libavfilter8" "libavdevice59" "libsdl2-2.0-0"
    # The window needs a platform plugin and a font with Chinese characters.
    "qt6-qpa-plugins" "fonts-wqy-microhei | fonts-wqy-zenhei | fonts-noto-cjk"
    # Qt's own buttons and dialogs (file dialog, Yes and No) in Chinese.
    "qt6-translations-l10n")
string(JOIN ", " CPACK_DEBIAN_PACKAGE_DEPENDS ${runtime_packages})
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")

include(CPack)
