# Installation and the Debian package. Included from the top-level list once the programs
# exist. Everything installs under CMAKE_INSTALL_PREFIX (and DESTDIR); the programs find their
# shipped archives relative to themselves, so a moved install keeps working.
#
# The shipped "common_res" archive has its own install() rule beside the rule that writes it
# (src/platform/resources); the programs look for it in <prefix>/share/saverloom, which is why
# the data directory here is fixed to "share".

include(GNUInstallDirs)

# Where the XScreenSaver family looks for hacks and for their settings descriptions
# (Debian: /usr/libexec/xscreensaver and /usr/share/xscreensaver/config).
set(SAVERLOOM_XSCREENSAVER_HACKDIR "${CMAKE_INSTALL_LIBEXECDIR}/xscreensaver" CACHE STRING
    "Folder of screen-saver hacks, relative to the install prefix")
set(SAVERLOOM_XSCREENSAVER_CONFIGDIR "share/xscreensaver/config" CACHE STRING
    "Folder of XScreenSaver settings descriptions, relative to the install prefix")
foreach(dir SAVERLOOM_XSCREENSAVER_HACKDIR SAVERLOOM_XSCREENSAVER_CONFIGDIR)
  if(IS_ABSOLUTE "${${dir}}")
    message(FATAL_ERROR "${dir} must be relative to the install prefix (the install stays movable)")
  endif()
endforeach()

install(TARGETS saverloom saverloom-tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The hack is a relative link to the saver, so both names are one program and the install
# can be moved as a whole.
file(RELATIVE_PATH saverloom_hack_target
  /prefix/${SAVERLOOM_XSCREENSAVER_HACKDIR} /prefix/${CMAKE_INSTALL_BINDIR}/saverloom)
install(DIRECTORY DESTINATION ${SAVERLOOM_XSCREENSAVER_HACKDIR})
install(CODE "
  set(hack \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${SAVERLOOM_XSCREENSAVER_HACKDIR}/saverloom\")
  message(STATUS \"Installing: \${hack} -> ${saverloom_hack_target}\")
  file(REMOVE \"\${hack}\")
  file(CREATE_LINK \"${saverloom_hack_target}\" \"\${hack}\" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${hack}\")
")

set(saverloom_assets ${CMAKE_BINARY_DIR}/resources/mistvale)
install(FILES ${saverloom_assets}/icon.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps RENAME saverloom.png)
install(FILES ${saverloom_assets}/icon48.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps RENAME saverloom.png)

# The desktop entry names the hack by its installed path: MATE's screen saver (which reads
# share/applications/screensavers) runs hacks only from XScreenSaver's folder of hacks, and
# the .deb's /usr/libexec/xscreensaver/saverloom is there.
install(CODE "
  set(hack \"\${CMAKE_INSTALL_PREFIX}/${SAVERLOOM_XSCREENSAVER_HACKDIR}/saverloom\")
  configure_file(\"${CMAKE_SOURCE_DIR}/data/saverloom.desktop.in\" \"${CMAKE_BINARY_DIR}/desktop/saverloom.desktop\" @ONLY)
  file(INSTALL \"${CMAKE_BINARY_DIR}/desktop/saverloom.desktop\"
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/screensavers\")
")
install(FILES ${CMAKE_SOURCE_DIR}/data/saverloom.xml DESTINATION ${SAVERLOOM_XSCREENSAVER_CONFIGDIR})

# The example scenes: their JSON, the documents packed from it and the files they name, laid
# out so that `saverloom-tool pack` of an installed example works where it lies.
install(FILES ${EXAMPLE_SCENES} ${EXAMPLE_DOCUMENTS} DESTINATION share/saverloom/examples)
install(DIRECTORY ${EXAMPLES_DIR}/pictures ${EXAMPLES_DIR}/art DESTINATION share/saverloom/examples)

# XScreenSaver reads settings descriptions from its own folder alone, whatever the prefix of a
# hack: an install under another prefix (/usr/local, /opt/...) puts a copy there as well
# (under DESTDIR). At install time SAVERLOOM_XSCREENSAVER_SYSTEM_CONFIGDIR in the environment
# names another folder, or none when empty.
set(SAVERLOOM_XSCREENSAVER_SYSTEM_CONFIGDIR "/usr/share/xscreensaver/config" CACHE PATH
    "XScreenSaver's own folder of settings descriptions (absolute)")
install(CODE "
  if(DEFINED ENV{SAVERLOOM_XSCREENSAVER_SYSTEM_CONFIGDIR})
    set(system \"\$ENV{SAVERLOOM_XSCREENSAVER_SYSTEM_CONFIGDIR}\")
  else()
    set(system \"${SAVERLOOM_XSCREENSAVER_SYSTEM_CONFIGDIR}\")
  endif()
  get_filename_component(own \"\${CMAKE_INSTALL_PREFIX}/${SAVERLOOM_XSCREENSAVER_CONFIGDIR}\" ABSOLUTE)
  if(system)
    get_filename_component(system \"\${system}\" ABSOLUTE)
  endif()
  if(system AND NOT system STREQUAL own)
    file(INSTALL \"${CMAKE_SOURCE_DIR}/data/saverloom.xml\" DESTINATION \"\${system}\")  # under DESTDIR
  endif()
")

# The helper that lists Saverloom in XScreenSaver's system-wide list (the package runs it; after
# another install, root runs it once).
install(PROGRAMS ${CMAKE_SOURCE_DIR}/data/xscreensaver-list DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/saverloom)

# Man pages, compressed as Debian ships them (-n: no time stamp, so builds repeat exactly).
find_program(SAVERLOOM_GZIP gzip)
set(saverloom_man_pages saverloom.1 saverloom-tool.1)
set(saverloom_man_files)
foreach(page ${saverloom_man_pages})
  set(source ${CMAKE_SOURCE_DIR}/data/man/${page})
  if(SAVERLOOM_GZIP)
    set(compressed ${CMAKE_BINARY_DIR}/man/${page}.gz)
    add_custom_command(OUTPUT ${compressed}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${SAVERLOOM_GZIP} -9 -n -c ${source} > ${compressed}
      DEPENDS ${source}
      COMMENT "Compressing the man page ${page}"
      VERBATIM)
    list(APPEND saverloom_man_files ${compressed})
  else()
    list(APPEND saverloom_man_files ${source})
  endif()
endforeach()
add_custom_target(saverloom_man_pages ALL DEPENDS ${saverloom_man_files})
install(FILES ${saverloom_man_files} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The Debian package: cpack -G DEB in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME saverloom)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Pictavia")
set(CPACK_PACKAGE_CONTACT "Saverloom developers <saverloom@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "animated scene screen saver (Mistvale)")
set(CPACK_PACKAGE_DESCRIPTION
    "Saverloom plays one animated scene as a screen saver: a looping slide show of pictures\n\
that fade through black, brought to life by shader brushes, particles, 3D objects\n\
and music. It runs under XScreenSaver and the desktops' screen savers, in a window\n\
for trying it out, and comes with saverloom-tool to inspect, pack, render and export\n\
scene documents.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries linked directly come from dpkg-shlibdeps (package dpkg-dev). Not seen by it:
# libepoxy opens libGL / libEGL at run time, Mesa's drivers give OpenGL without a GPU, and
# the scenes name fonts such as "Arial" that fontconfig resolves to Liberation.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1, libegl1, libgl1-mesa-dri, fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xscreensaver")
# The maintainer scripts list Saverloom in XScreenSaver's system-wide list, again whenever
# XScreenSaver's own lists change (a trigger on them), and take it out on removal.
set(saverloom_list_helper "/usr/${CMAKE_INSTALL_LIBEXECDIR}/saverloom/xscreensaver-list")
set(saverloom_deb_scripts ${CMAKE_BINARY_DIR}/debian)
foreach(script postinst prerm triggers)
  configure_file(${CMAKE_SOURCE_DIR}/data/debian/${script}.in ${saverloom_deb_scripts}/${script} @ONLY)
  list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${saverloom_deb_scripts}/${script})
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
