# `make test-sanitize`: the unit and process-level tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, in build-sanitize/.
.PHONY: test-sanitize

test-sanitize:
	cmake --preset sanitize >/dev/null
	cmake --build --preset sanitize
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --preset sanitize
