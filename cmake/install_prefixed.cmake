# Included by the install script (install(CODE) in install.cmake): a file whose text names
# where veskar lives (a manual page's FILES, the nightly service's ExecStart=) is written for
# /usr, and installed with the places of this install instead. The prefix is known only now:
# `cmake --install --prefix` and the package's /usr choose it at install time.

# Installs `source` into `destination` with /usr/bin/ and /usr/share/doc/veskar in its text
# replaced by `bindir` and `docdir`. Each directory is below the prefix unless absolute.
function(veskar_install_prefixed source destination bindir docdir)
  foreach(dir IN ITEMS destination bindir docdir)
    if(NOT IS_ABSOLUTE "${${dir}}")
      set(${dir} "${CMAKE_INSTALL_PREFIX}/${${dir}}")
    endif()
  endforeach()
  file(READ "${source}" text)
  string(REPLACE "/usr/share/doc/veskar" "${docdir}" text "${text}")
  string(REPLACE "ExecStart=/usr/bin/" "ExecStart=${bindir}/" text "${text}")
  get_filename_component(name "${source}" NAME)
  set(target "$ENV{DESTDIR}${destination}/${name}")
  message(STATUS "Installing: ${target}")
  file(WRITE "${target}" "${text}")
  # As install(FILES) would have it, whatever the umask.
  file(CHMOD "${target}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${target}")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()
