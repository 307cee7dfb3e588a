# The two everyday commands: `make run` and `make test`.
.PHONY: all build run test clean

all: build

build:
	cmake --preset default >/dev/null
	cmake --build --preset default

# Only the program it runs is built, not the tests and benchmarks.
run:
	cmake --preset default >/dev/null
	cmake --build --preset default --target fenmar
	sh examples/run-example.sh build/fenmar build/example

test: build
	ctest --preset default

clean:
	rm -rf build

# Further targets (Windows, sanitizers, fuzzing, benchmarks, packages),
# each in a file of its own under mk/.
-include mk/*.mk
