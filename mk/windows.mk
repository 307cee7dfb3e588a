# `make test-windows`: the Windows build (MinGW-w64) in build-windows/ and
# every unit and process-level test run on it under Wine. Wine keeps its
# prefix in build-windows/wine-prefix, never in ~/.wine, and prints no debug
# noise. Needs the packages mingw-w64, g++-mingw-w64-x86-64-posix and wine.
.PHONY: build-windows test-windows

WINDOWS_ENV := WINEPREFIX=$(CURDIR)/build-windows/wine-prefix WINEDEBUG=-all

build-windows:
	$(WINDOWS_ENV) cmake --preset windows >/dev/null
	$(WINDOWS_ENV) cmake --build --preset windows

test-windows: build-windows
	$(WINDOWS_ENV) ctest --preset windows
