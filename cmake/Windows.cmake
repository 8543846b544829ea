# The win64 build: every program and the DLL stand alone, needing no DLL beyond the system's
# (-static-libstdc++ -static-libgcc alone still import libwinpthread-1.dll).
add_link_options(-static)
# The tests run under wine; wine-run.sh keeps one prefix per build folder.
set(SOLVAREN_WINE_RUN ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh)
set(CMAKE_CROSSCOMPILING_EMULATOR ${SOLVAREN_WINE_RUN})
