# Debian package: cpack -G DEB in the build folder (or tools/package.sh) makes
# kv500_<version>_<arch>.deb of everything `cmake --install` puts under /usr. The version is the
# project's; the library dependencies are read from the programs (dpkg-shlibdeps, dpkg-dev).
set(KV_PACKAGE_MAINTAINER "Kavrin 500 開発チーム <kv500@kavrin.jp>" CACHE STRING
  "Maintainer field of the Debian package")

# Debian wants a copyright file and a changelog in share/doc/<package>/ of every package; they
# go into the package only, not into a plain `cmake --install`.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  string(TIMESTAMP KV_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
else()
  execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} log -1 --format=%ct
    OUTPUT_VARIABLE kv_commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(kv_commit_time)
    set(ENV{SOURCE_DATE_EPOCH} ${kv_commit_time})
  endif()
  string(TIMESTAMP KV_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  unset(ENV{SOURCE_DATE_EPOCH})
endif()
file(WRITE ${CMAKE_BINARY_DIR}/package/changelog
  "kv500 (${PROJECT_VERSION}) stable; urgency=medium\n\n"
  "  * Release ${PROJECT_VERSION}.\n\n"
  " -- ${KV_PACKAGE_MAINTAINER}  ${KV_PACKAGE_DATE}\n")
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/package/changelog.gz
  COMMAND gzip -9 -n -c ${CMAKE_BINARY_DIR}/package/changelog > ${CMAKE_BINARY_DIR}/package/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/package/changelog)
add_custom_target(kv_package_doc ALL DEPENDS ${CMAKE_BINARY_DIR}/package/changelog.gz)
install(FILES ${CMAKE_SOURCE_DIR}/data/copyright ${CMAKE_BINARY_DIR}/package/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/kv500 COMPONENT kv_debian EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kv500)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kavrin 500 開発チーム")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/"
  "${CMAKE_BINARY_DIR};${PROJECT_NAME};kv_debian;/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "setting tool of the Kavrin 500 emergency notifier (Kavrin 500 設定ソフト)")
set(CPACK_PACKAGE_DESCRIPTION [=[
The setting tool of the Kavrin 500, a stand-alone telephone emergency
notification device. It edits every setting of the device, keeps them in
settings files, writes them to the device over an RS-232 cable with
read-back verification, reads them back, and shows the device's line
events. The program is in Japanese.
.
非常通報装置 Kavrin 500 の設定ソフトです。本体のすべての設定を編集して
設定ファイルに保存し、RS-232 ケーブルで本体へ書き込み、本体から読み出し、
回線の動作を表示します。
.
Also included: kv500cli (conversions, checks and transfers from the command
line) and kv500-devsim (a simulated device on a pseudo-terminal).]=])
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KV_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beside the libraries: the Japanese fonts the windows map their fonts to, and Qt's display
# plugins (only recommended by Qt itself).
# The register's Qt SQL drivers are plug-ins, which dpkg-shlibdeps does not see.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic, fonts-ipafont-mincho, qt6-qpa-plugins, libqt6sql6-sqlite")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libqt6sql6-psql")
# bash-completion loads the completion of kv500cli that the package puts in its folder.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, bash-completion")
include(CPack)

# The package, built into a temporary folder and looked into (skipped without dpkg-dev).
if(BUILD_TESTING)
  add_test(NAME Package.Debian
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/package_test.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
  set_tests_properties(Package.Debian PROPERTIES TIMEOUT 240 SKIP_RETURN_CODE 77)
endif()
