# Where `cmake --install` puts things, known before the targets are made so that programs can
# find what is installed beside them. Every place is relative to the prefix (any --prefix and
# DESTDIR work) except the scheduler's backend folder, which is where CUPS looks.
include(GNUInstallDirs)
# Our shared libraries are of no use to anything else: a private folder, found through each
# program's run path.
set(VDZ_INSTALL_LIBDIR "${CMAKE_INSTALL_LIBDIR}/vuruzodoz")
set(VDZ_INSTALL_BUNDLE_DIR "${VDZ_INSTALL_LIBDIR}/VuruzoDoz.plugin")
set(VDZ_INSTALL_PPD_DIR "${CMAKE_INSTALL_DATADIR}/ppd/vuruzodoz")
file(RELATIVE_PATH VDZ_INSTALLED_BUNDLE_FROM_BIN "/p/${CMAKE_INSTALL_BINDIR}" "/p/${VDZ_INSTALL_BUNDLE_DIR}")
file(RELATIVE_PATH VDZ_INSTALLED_PPD_FROM_BIN "/p/${CMAKE_INSTALL_BINDIR}" "/p/${VDZ_INSTALL_PPD_DIR}")
file(RELATIVE_PATH vdz_lib_from_bin "/p/${CMAKE_INSTALL_BINDIR}" "/p/${VDZ_INSTALL_LIBDIR}")
set(VDZ_PROGRAM_INSTALL_RPATH "$ORIGIN/${vdz_lib_from_bin}")
