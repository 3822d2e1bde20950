# Chart of the server benchmark: median requests per second per scenario, this module beside
# the stock modules and the ceiling, with the spread over the repeats as error bars.
# gnuplot -e "data='chart.tsv'; out='chart.png'" chart.gp
set terminal pngcairo size 1500,900 font "sans,10"
set output out
set datafile separator "\t"
set datafile missing "-"
set title "Requests per second (median over the repeats; bars: min to max)"
set ylabel "requests per second"
set logscale y
set yrange [10:*]
set grid ytics
set style data histogram
set style histogram errorbars gap 1 lw 1
set style fill solid 0.8 border -1
set boxwidth 0.9
set xtics rotate by -35 scale 0 font "sans,9"
set bmargin 17
set rmargin 16
set key top right
plot data using 2:3:4:xtic(1) title "mod\\_auth\\_movari2" lc rgb "#3465a4", \
     ''   using 5:6:7 title "stock modules" lc rgb "#888a85", \
     ''   using 8:9:10 title "no authentication" lc rgb "#4e9a06"
