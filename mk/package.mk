# Packages: `make package` makes the Debian package from the native build and
# the zip from the Windows build; `make package-check` makes the Debian
# package and tries it out (tests/package_test.sh), `make package-check-zip`
# does the same for the zip, under Wine.
.PHONY: package package-deb package-zip package-check package-check-zip

package: package-deb package-zip

# Installing builds nothing itself (cmake/install.cmake), so only the program
# is built here, not the tests.
package-deb:
	cmake --preset default >/dev/null
	cmake --build --preset default --target fenmar
	cd build && cpack -G DEB
	@ls build/packages/*.deb

package-zip:
	@test -f cmake/mingw-w64.cmake || { echo "package-zip: cmake/mingw-w64.cmake is missing" >&2; exit 1; }
	$(WINDOWS_ENV) cmake --preset windows >/dev/null
	$(WINDOWS_ENV) cmake --build --preset windows --target fenmar
	cd build-windows && cpack -G ZIP
	@ls build-windows/packages/*.zip

package-check: package-deb
	sh tests/package_test.sh build/packages/fenmar_*.deb

package-check-zip: package-zip
	$(WINDOWS_ENV) sh tests/package_test.sh build-windows/packages/fenmar-*-win64.zip
