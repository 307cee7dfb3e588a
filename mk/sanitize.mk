# `make test-sanitize`: the unit and process-level tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, in build-sanitize/.
# A finding ends a program with 86 (ASan) or 87 (UBSan), so that a
# process-level test never takes it for one of the program's own exit
# codes; the tests' children inherit these settings.
.PHONY: test-sanitize

test-sanitize:
	cmake --preset sanitize >/dev/null
	cmake --build --preset sanitize
	ASAN_OPTIONS=detect_leaks=1:exitcode=86 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=87 \
		ctest --preset sanitize
