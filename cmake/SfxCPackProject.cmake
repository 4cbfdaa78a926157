# Read by cpack before it packs: CPackDeb runs the dpkg-shlibdeps named here (it looks for one
# only when none is set).
set(SHLIBDEPS_EXECUTABLE "${CPACK_SFX_SHLIBDEPS}")
