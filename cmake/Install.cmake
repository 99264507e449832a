# Install rules (cmake --install, GNU directories) and the Debian package
# (cpack -G DEB): the programs, the desktop entry, the database file type with
# its icon, the application icon in the hicolor theme, the AppStream
# metainfo, the manual pages, bash completion and the user guide.
include(GNUInstallDirs)

set(TANDREL_APP_ID com.korvane.Tandrel)
set(TANDREL_HOMEPAGE "https://korvane.example/tandrel" CACHE STRING
    "Home page named in the package and the AppStream metainfo")
set(TANDREL_MAINTAINER "Korvane <tandrel@korvane.example>" CACHE STRING
    "Maintainer of the Debian package")
set(TANDREL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/tandrel)
set(desktop_dir ${PROJECT_SOURCE_DIR}/resources/desktop)
set(generated ${CMAKE_BINARY_DIR}/desktop)

install(TARGETS tandrel-cli tandrel-sim tandrel-demo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The database file type and its icon serve tandrel-cli as well.
install(FILES ${desktop_dir}/tandrel-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME ${TANDREL_APP_ID}.xml)

set(icon_sizes 16 22 24 32 48 64 128 256)
set(hicolor ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/tandrel.svg DESTINATION ${hicolor}/scalable/apps
        RENAME ${TANDREL_APP_ID}.svg)
install(FILES ${desktop_dir}/application-x-tandrel-database.svg
        DESTINATION ${hicolor}/scalable/mimetypes)
if(TARGET Qt6::Svg)
  add_subdirectory(${PROJECT_SOURCE_DIR}/src/icons ${CMAKE_BINARY_DIR}/src/icons)
  set(icon_outputs)
  foreach(icon "apps|${PROJECT_SOURCE_DIR}/resources/icons/tandrel.svg|${TANDREL_APP_ID}"
          "mimetypes|${desktop_dir}/application-x-tandrel-database.svg|application-x-tandrel-database")
    string(REPLACE "|" ";" icon "${icon}")
    list(GET icon 0 context)
    list(GET icon 1 picture)
    list(GET icon 2 name)
    set(outputs)
    foreach(size ${icon_sizes})
      list(APPEND outputs ${generated}/icons/${context}/${size}x${size}/${name}.png)
      install(FILES ${generated}/icons/${context}/${size}x${size}/${name}.png
              DESTINATION ${hicolor}/${size}x${size}/${context})
    endforeach()
    add_custom_command(
      OUTPUT ${outputs}
      COMMAND tandrel-icon-render ${picture} ${generated}/icons/${context} ${name} ${icon_sizes}
      DEPENDS tandrel-icon-render ${picture}
      COMMENT "Drawing the ${name} icon in ${icon_sizes} pixels")
    list(APPEND icon_outputs ${outputs})
  endforeach()
  add_custom_target(tandrel-icons ALL DEPENDS ${icon_outputs})
endif()

# The desktop program's entry, with the file type it opens, and its metainfo.
if(TARGET tandrel)
  install(TARGETS tandrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${desktop_dir}/${TANDREL_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  # The guide's picture of a spectrum, published with the guide on the home page.
  set(TANDREL_SCREENSHOT_URL "${TANDREL_HOMEPAGE}/guide/spectrum.png")
  configure_file(${desktop_dir}/${TANDREL_APP_ID}.metainfo.xml.in
                 ${generated}/${TANDREL_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${generated}/${TANDREL_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

# Manual pages, compressed as Debian keeps them.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(man_pages tandrel-cli tandrel-sim tandrel-demo)
if(TARGET tandrel)
  list(APPEND man_pages tandrel)
endif()
set(man_outputs)
foreach(page ${man_pages})
  configure_file(${PROJECT_SOURCE_DIR}/resources/man/${page}.1.in ${generated}/man/${page}.1 @ONLY)
  add_custom_command(
    OUTPUT ${generated}/man/${page}.1.gz
    COMMAND ${GZIP_PROGRAM} -9nf -k ${generated}/man/${page}.1
    DEPENDS ${generated}/man/${page}.1
    COMMENT "Compressing the manual page ${page}(1)")
  list(APPEND man_outputs ${generated}/man/${page}.1.gz)
  install(FILES ${generated}/man/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
add_custom_target(tandrel-man ALL DEPENDS ${man_outputs})

# The licence and the package's history, where Debian keeps them: a
# machine-readable copyright file and the changelog, compressed without a
# time stamp. The changelog's newest entry names the package's version.
file(STRINGS ${PROJECT_SOURCE_DIR}/resources/debian/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^tandrel \\(${PROJECT_VERSION}-1\\) ")
  message(FATAL_ERROR "resources/debian/changelog starts with '${changelog_head}': "
                      "its newest entry must be for version ${PROJECT_VERSION}-1")
endif()
configure_file(${PROJECT_SOURCE_DIR}/resources/debian/changelog ${generated}/changelog.Debian COPYONLY)
add_custom_command(
  OUTPUT ${generated}/changelog.Debian.gz
  COMMAND ${GZIP_PROGRAM} -9nf -k ${generated}/changelog.Debian
  DEPENDS ${generated}/changelog.Debian
  COMMENT "Compressing the package's changelog")
add_custom_target(tandrel-changelog ALL DEPENDS ${generated}/changelog.Debian.gz)
install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/copyright ${generated}/changelog.Debian.gz
        DESTINATION ${TANDREL_DOCDIR})

# Completion is loaded on demand by the name of the command.
set(completions tandrel-cli tandrel-sim)
if(TARGET tandrel)
  list(APPEND completions tandrel)
endif()
foreach(command ${completions})
  install(FILES ${PROJECT_SOURCE_DIR}/resources/completion/${command}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endforeach()

# The user guide with its pictures.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/guide.md
              ${PROJECT_SOURCE_DIR}/docs/command-line.md
        DESTINATION ${TANDREL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/guide DESTINATION ${TANDREL_DOCDIR}
        FILES_MATCHING PATTERN "*.png")

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tandrel)
set(CPACK_PACKAGE_VENDOR Korvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "vibration monitoring of rotating machinery")
set(CPACK_PACKAGE_DESCRIPTION
    "Tandrel keeps the vibration database of a plant's rotating machinery: trains,\n\
measurement points and measures with alarm settings, schemes, routes and\n\
balancing jobs. It loads routes onto the memory card of the ARVEN-2 portable\n\
vibration instrument, uploads the recorded rounds, rates the results against\n\
their alarms, shows spectra, waveforms, trends, waterfalls and orbits, and\n\
prints reports.\n\
.\n\
The package holds the desktop program tandrel, the command-line tool\n\
tandrel-cli for scripted work, the instrument stand-in tandrel-sim and the\n\
demo plant writer tandrel-demo.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TANDREL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TANDREL_HOMEPAGE}")
# The libraries the programs link are found by dpkg-shlibdeps; Qt's window
# system plugins are loaded at run time, so no link names them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TARGET tandrel)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bash-completion, fonts-dejavu-core, qt6-translations-l10n")
include(CPack)
