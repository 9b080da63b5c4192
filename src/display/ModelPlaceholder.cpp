// replaced by BarGrid
