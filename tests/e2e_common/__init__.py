"""What the end-to-end suites of Kestrel.exe (tests/e2e) and of kestrel (tests/cli) share:
the block-file builder and reader that serve as their oracle (blockfile), the readers of the
emulated controller's flash images and transcripts and the vek-emulator process (controller),
the serial and UDP relays (relays), and the case folder, the command line of a file of cases
and the one table of exit-code cases both suites run (cases).

A suite puts the folder above this one on sys.path and imports the modules it needs."""
