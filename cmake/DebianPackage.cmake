# SPDX-License-Identifier: GPL-2.0-or-later
# The Debian package, made with `cpack -G DEB` in the build directory: the
# binary, its man page, the README, the copyright file (machine-readable,
# doc/copyright) and the changelog (doc/changelog, in Debian's format, as a
# native package keeps it); the short command name kinotrail beside
# KinotrailC. The bash completion is recommended: it is what loads the
# completion script. dpkg-shlibdeps finds the libraries the
# binary links; FFmpeg's are loaded only at run time, so they are named here,
# by the major versions (sonames) this build was made against.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kinotrail)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Kinotrail developers <kinotrail@users.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "playable preview of a broken AVI download")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "KinotrailC (or kinotrail) reads what is left of an AVI file whose\n"
  "download stopped part-way or whose beginning is zero-filled, with no\n"
  "header or index, and writes a short AVI preview that plays. It finds the\n"
  "movie chunks in the raw bytes, tells keyframes by the codec's own rules,\n"
  "finds an unknown picture size by trial decoding through libavcodec, and\n"
  "previews MPEG-4 (DivX, Xvid), MS MPEG-4 v2 and v3 (DivX 3), H.264 and\n"
  "Motion JPEG video. On request it keeps the audio (PCM, AAC, MP2, MP3 or\n"
  "AC-3) and writes a contact sheet: a PNG of 16 labelled pictures of the\n"
  "preview.")
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://kinotrail.invalid/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)

install(FILES doc/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kinotrail)

# kinotrail, the name people type first: links to the binary, its man page
# and its completion script, installed as links.
set(kinotrail_links ${CMAKE_BINARY_DIR}/links)
file(MAKE_DIRECTORY ${kinotrail_links}/bin ${kinotrail_links}/man ${kinotrail_links}/completion)
file(CREATE_LINK KinotrailC ${kinotrail_links}/bin/kinotrail SYMBOLIC)
file(CREATE_LINK KinotrailC.1.gz ${kinotrail_links}/man/kinotrail.1.gz SYMBOLIC)
file(CREATE_LINK KinotrailC ${kinotrail_links}/completion/kinotrail SYMBOLIC)
install(FILES ${kinotrail_links}/bin/kinotrail DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${kinotrail_links}/man/kinotrail.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${kinotrail_links}/completion/kinotrail DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
set(kinotrail_changelog ${CMAKE_BINARY_DIR}/doc/changelog)
add_custom_command(OUTPUT ${kinotrail_changelog}.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/doc/changelog ${kinotrail_changelog}
  COMMAND ${KINOTRAIL_GZIP} -9nf ${kinotrail_changelog}
  DEPENDS ${CMAKE_SOURCE_DIR}/doc/changelog
  VERBATIM)
add_custom_target(changelog ALL DEPENDS ${kinotrail_changelog}.gz)
install(FILES ${kinotrail_changelog}.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kinotrail)

# Stripping leaves the compilers' version strings in the .comment section;
# they go too, as dh_strip removes them from Debian's own packages.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    set(binary \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/KinotrailC\")
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment \"\${binary}\" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR \"could not remove .comment from \${binary}\")
    endif()
  endif()")

set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(kinotrail_runtime_libraries "")
foreach(module libavcodec libavformat libavutil libswscale)
  string(REGEX MATCH "^[0-9]+" major "${FFMPEG_${module}_VERSION}")
  if(major STREQUAL "")
    message(FATAL_ERROR "No version of ${module} known for the package's dependencies")
  endif()
  list(APPEND kinotrail_runtime_libraries "${module}${major}")
endforeach()
# dpkg-shlibdeps' findings are added after these.
string(REPLACE ";" ", " CPACK_DEBIAN_PACKAGE_DEPENDS "${kinotrail_runtime_libraries}")

include(CPack)
