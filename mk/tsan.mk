# `make test-tsan`: the unit and process-level tests and the fuzzing
# corpus under ThreadSanitizer, in build-tsan/, with the lookup workers
# forced on even for the shortest list. A finding ends a program with 88.
.PHONY: test-tsan

test-tsan:
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan
	TSAN_OPTIONS=halt_on_error=1:exitcode=88:second_deadlock_stack=1 ctest --preset tsan
