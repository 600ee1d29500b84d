# cmake --install build [--prefix P]: programs to P/bin, shipped data to P/share/kv500/ (the
# programs look there, relative to themselves, when nothing lies beside them), the desktop entry,
# the icon, manual pages and the bash completion to their usual places.
include(GNUInstallDirs)

foreach(program kv500 kv500cli kv500-devsim)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# The programs find their data at ../share/kv500/ from bin/; keep the two in step.
set(KV_INSTALL_DATA)
foreach(f DEFAULT.CFG Step1.bmp Step2.bmp Step3.bmp)
  list(APPEND KV_INSTALL_DATA ${CMAKE_SOURCE_DIR}/data/${f})
endforeach()
install(FILES ${KV_INSTALL_DATA} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/kv500)

if(EXISTS ${CMAKE_SOURCE_DIR}/data/kv500.desktop)
  install(FILES ${CMAKE_SOURCE_DIR}/data/kv500.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
endif()
set(KV_APPSTREAM_ID "jp.kavrin.kv500" CACHE STRING "AppStream component id (reverse domain name)")
set(KV_SCREENSHOT_URL "https://kavrin.jp/kv500/screenshots" CACHE STRING
  "Web folder where the pictures of docs/ are published, for the AppStream screenshots")
# The AppStream description of the desktop program.
configure_file(${CMAKE_SOURCE_DIR}/data/kv500.metainfo.xml.in
  ${CMAKE_BINARY_DIR}/package/${KV_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/${KV_APPSTREAM_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)

# The icon: a scalable one and/or PNGs, each put in the hicolor folder of its size (read from
# the PNG header) as kv500.png.
if(EXISTS ${CMAKE_SOURCE_DIR}/data/kv500.svg)
  install(FILES ${CMAKE_SOURCE_DIR}/data/kv500.svg DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)
endif()
file(GLOB KV_ICON_PNGS ${CMAKE_SOURCE_DIR}/data/kv500.png ${CMAKE_SOURCE_DIR}/data/kv500-[0-9]*.png)
foreach(icon ${KV_ICON_PNGS})
  file(READ ${icon} icon_width OFFSET 16 LIMIT 4 HEX)
  math(EXPR icon_size "0x${icon_width}")
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${icon_size}x${icon_size}/apps
          RENAME kv500.png)
endforeach()

# Manual pages: Japanese lines given break points between their characters (groff breaks only
# at blanks otherwise) when perl is at hand (it always is on Debian), gzipped when gzip is.
find_program(KV_GZIP gzip)
find_program(KV_PERL perl)
file(GLOB KV_MAN_PAGES ${CMAKE_SOURCE_DIR}/docs/man/*.1)
foreach(page ${KV_MAN_PAGES})
  get_filename_component(page_name ${page} NAME)
  set(source_page ${page})
  if(KV_PERL)
    set(source_page ${CMAKE_BINARY_DIR}/man/${page_name})
    add_custom_command(OUTPUT ${source_page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${KV_PERL} -CSD ${CMAKE_SOURCE_DIR}/cmake/man_japanese.pl < ${page} > ${source_page}
      DEPENDS ${page} ${CMAKE_SOURCE_DIR}/cmake/man_japanese.pl)
    list(APPEND KV_MAN_OUTPUTS ${source_page})
  endif()
  if(KV_GZIP)
    set(gz ${CMAKE_BINARY_DIR}/man/${page_name}.gz)
    add_custom_command(OUTPUT ${gz}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${KV_GZIP} -9 -n -c ${source_page} > ${gz}
      DEPENDS ${source_page})
    list(APPEND KV_MAN_OUTPUTS ${gz})
    install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    install(FILES ${source_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()
if(KV_MAN_OUTPUTS)
  add_custom_target(kv_man ALL DEPENDS ${KV_MAN_OUTPUTS})
endif()

install(FILES ${CMAKE_SOURCE_DIR}/data/completion/kv500cli
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)

# The installation itself, tried in a temporary prefix.
if(BUILD_TESTING)
  add_test(NAME Install.IntoTemporaryPrefix
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install_test.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
  set_tests_properties(Install.IntoTemporaryPrefix PROPERTIES TIMEOUT 120)
endif()
