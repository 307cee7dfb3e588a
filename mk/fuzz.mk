# `make fuzz`: the watch-list fuzzer for FUZZ_SECONDS (60 unless given) in
# build-fuzz/, built with clang, on a copy of the seed corpus in
# build-fuzz/corpus (which keeps growing from run to run).
# `make fuzz-smoke`: a short run of FUZZ_RUNS inputs, for CI.
.PHONY: fuzz fuzz-build fuzz-smoke

FUZZ_SECONDS ?= 60
FUZZ_RUNS ?= 20000
FUZZ_DIR := build-fuzz

fuzz-build:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -DFENMAR_FUZZ=ON -DBUILD_TESTING=OFF \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(FUZZ_DIR) --target list_fuzzer -j8
	mkdir -p $(FUZZ_DIR)/corpus $(FUZZ_DIR)/artifacts
	cp -n fuzz/corpus/* $(FUZZ_DIR)/corpus/

fuzz: fuzz-build
	$(FUZZ_DIR)/fuzz/list_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=8192 -print_final_stats=1 \
		-artifact_prefix=$(FUZZ_DIR)/artifacts/ $(FUZZ_DIR)/corpus

fuzz-smoke: fuzz-build
	$(FUZZ_DIR)/fuzz/list_fuzzer -runs=$(FUZZ_RUNS) -seed=1 -max_len=8192 -print_final_stats=1 \
		-artifact_prefix=$(FUZZ_DIR)/artifacts/ $(FUZZ_DIR)/corpus
