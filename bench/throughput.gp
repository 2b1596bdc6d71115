# Decode throughput by picture size, one panel per colour count, one line per decoder: the
# median over the same few pictures at each size, as mirelbok_bench_report writes it. The memcpy floor, a hundred times faster, is left to the table so that the
# decoders' lines stay apart. Called by bench/run with datafile and outfile set.
set terminal pngcairo size 1400,560 font "sans,10" noenhanced
set output outfile
set multiplot layout 1,2 title "Decode throughput by picture size (bench/run: median over the same pictures at each size)"
set grid ytics
set xlabel "picture size"
set ylabel "megapixels per second"
set yrange [0:*]
set offsets 0.3, 0.3, 0, 0
set key outside right top
names = "DecodePiFile face face(4096-byte-reads) libspng libpng stb_image(RGB) giflib"
do for [block=0:1] {
  set title (block == 0 ? "16 colours" : "256 colours")
  plot for [column=3:9] datafile index block using 0:column:xtic(2) \
       with linespoints linewidth 2 pointsize 1.2 title word(names, column - 2)
}
unset multiplot
