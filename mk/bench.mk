# `make bench`: Fenmar against its two floors on generated watch lists of
# 10 to 1000000 entries, then the micro-benchmarks of the per-line work.
# BENCH_ARGS passes options on, e.g. BENCH_ARGS="--sizes 10,10000 --rounds 9".
.PHONY: bench
BENCH_DIR := build/bench
bench: build
	$(BENCH_DIR)/fenmar_bench --fenmar build/fenmar \
	  --lookup $(BENCH_DIR)/fenmar_lookup_floor --io $(BENCH_DIR)/fenmar_io_floor \
	  --generate $(BENCH_DIR)/fenmar_bench_generate --spawn $(BENCH_DIR)/fenmar_bench_spawn $(BENCH_ARGS)
	$(BENCH_DIR)/fenmar_micro_bench --benchmark_min_time=0.2
