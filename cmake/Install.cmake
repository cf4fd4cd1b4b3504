# `cmake --install BUILD [--prefix P]` (DESTDIR too): every program with what it needs, each
# working from the installed tree alone.

# Every shared library of the tree, wherever it is made, so that a library added later is
# installed without a line here; tests, benchmarks and harnesses make none that is installed.
function(vdz_collect_shared_libraries dir out)
  set(found)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "SHARED_LIBRARY")
      list(APPEND found ${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    if(sub MATCHES "^${PROJECT_SOURCE_DIR}/(tests|bench|fuzz)(/|$)")
      continue()
    endif()
    vdz_collect_shared_libraries(${sub} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
vdz_collect_shared_libraries(${PROJECT_SOURCE_DIR} vdz_shared_libraries)
set_target_properties(${vdz_shared_libraries} PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS ${vdz_shared_libraries} LIBRARY DESTINATION ${VDZ_INSTALL_LIBDIR} NAMELINK_SKIP)

# The programs of a user and an administrator; the agent and the setup tool when they are
# part of the tree.
set(vdz_programs pdehost pelmora-abook pelmora-abook-device pelmora-device vuruzodoz-addressbook)
foreach(optional IN ITEMS vuruzodoz-setup vuruzodoz-agent vuruzodoz-sentfaxes)
  if(TARGET ${optional})
    list(APPEND vdz_programs ${optional})
  endif()
endforeach()
set_target_properties(${vdz_programs} PROPERTIES INSTALL_RPATH "${VDZ_PROGRAM_INSTALL_RPATH}")
install(TARGETS ${vdz_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The bundle as the build assembles it: information list, shared object, resources (layouts,
# strings tables of every language, help book).
file(RELATIVE_PATH vdz_lib_from_bundle "/p/${VDZ_INSTALL_BUNDLE_DIR}/Contents/Linux" "/p/${VDZ_INSTALL_LIBDIR}")
set_target_properties(VuruzoDoz PROPERTIES INSTALL_RPATH "$ORIGIN/${vdz_lib_from_bundle}")
install(TARGETS VuruzoDoz LIBRARY DESTINATION ${VDZ_INSTALL_BUNDLE_DIR}/Contents/Linux)
install(FILES ${PROJECT_SOURCE_DIR}/VuruzoDozPDE/Info.plist DESTINATION ${VDZ_INSTALL_BUNDLE_DIR}/Contents)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/VuruzoDozPDE/Resources/ DESTINATION ${VDZ_INSTALL_BUNDLE_DIR}/Contents/Resources)

# The printer description, where the scheduler's driver list and vuruzodoz-setup find it.
install(FILES ${PROJECT_SOURCE_DIR}/samples/VuruzoDozFax.ppd DESTINATION ${VDZ_INSTALL_PPD_DIR})

# A manual page for each command, kept beside its code.
file(GLOB_RECURSE vdz_manual_pages CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/pdehost/*.1 ${PROJECT_SOURCE_DIR}/pelmora/*.1 ${PROJECT_SOURCE_DIR}/apps/*.1
  ${PROJECT_SOURCE_DIR}/backend/*.8)
foreach(page IN LISTS vdz_manual_pages)
  string(REGEX MATCH "[0-9]$" section "${page}")
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
