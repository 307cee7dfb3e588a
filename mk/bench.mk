# `make bench`: Fenmar against its four floors on generated watch lists of
# 10 to 1000000 entries (and against the local bound, the larger of the
# parallel floor and the output floor), with its dry run beside each run,
# the wildcard case and a dry run of 10000000 entries, then the
# micro-benchmarks of the per-line work. BENCH_ARGS passes options on, e.g.
# BENCH_ARGS="--sizes 10,10000 --rounds 9 --wildcard-files 20000";
# BENCH_FENMAR measures another build of the program (the floors and the
# micro-benchmarks stay this tree's).
.PHONY: bench
BENCH_DIR := build/bench
BENCH_FENMAR ?= build/fenmar
bench: build
	$(BENCH_DIR)/fenmar_bench --fenmar $(BENCH_FENMAR) \
	  --lookup $(BENCH_DIR)/fenmar_lookup_floor --io $(BENCH_DIR)/fenmar_io_floor --par $(BENCH_DIR)/fenmar_par_floor \
	  --out $(BENCH_DIR)/fenmar_out_floor \
	  --generate $(BENCH_DIR)/fenmar_bench_generate --spawn $(BENCH_DIR)/fenmar_bench_spawn $(BENCH_ARGS)
	$(BENCH_DIR)/fenmar_micro_bench --benchmark_min_time=0.2

# `make bench-share`: Fenmar, its dry run and the floors on a simulated
# network share (a FUSE file system that sleeps in every metadata call),
# on one that serialises lookups within a directory and on one that does
# not, with the calls by kind and the run against the bound the
# unavoidable calls set, and 100 wildcard entries of one directory there.
# Needs /dev/fuse and libfuse3; not part of CI. SHARE_ARGS passes options
# on, e.g. SHARE_ARGS="--entries 500 --delay-us 2000 --rounds 1";
# BENCH_FENMAR as above.
.PHONY: bench-share
bench-share: build
	sh bench/share.sh $(BENCH_DIR) $(BENCH_FENMAR) $(SHARE_ARGS)
