// Command client_golang is the exporter's peer in side-by-side runs: an exporter of the shape most
// have, client_golang's registry and promhttp serving the series of one collector as const metrics,
// made anew on every scrape, beside the process collector.
//
// The series are read at start from a text-format answer (an answer of sentrova_exporter saved to
// a file), so that both serve the same families, help texts, labels and values. Families named
// process_* are left out: the peer's own process collector serves those.
//
//	client_golang -series FILE -listen 127.0.0.1:PORT [-path /metrics]
package main

import (
	"flag"
	"fmt"
	"log"
	"net/http"
	"os"
	"runtime/debug"
	"sort"
	"strings"

	"github.com/prometheus/client_golang/prometheus"
	"github.com/prometheus/client_golang/prometheus/promhttp"
	dto "github.com/prometheus/client_model/go"
	"github.com/prometheus/common/expfmt"
)

type series struct {
	labelValues []string
	value       float64
}

type family struct {
	desc      *prometheus.Desc
	valueType prometheus.ValueType
	series    []series
}

// constCollector sends every series as a new const metric on each Collect, as exporters that
// translate another system's state do.
type constCollector struct {
	families []family
}

func (c *constCollector) Describe(ch chan<- *prometheus.Desc) {
	for _, f := range c.families {
		ch <- f.desc
	}
}

func (c *constCollector) Collect(ch chan<- prometheus.Metric) {
	for _, f := range c.families {
		for _, s := range f.series {
			ch <- prometheus.MustNewConstMetric(f.desc, f.valueType, s.value, s.labelValues...)
		}
	}
}

var valueTypes = map[dto.MetricType]prometheus.ValueType{
	dto.MetricType_COUNTER: prometheus.CounterValue,
	dto.MetricType_GAUGE:   prometheus.GaugeValue,
	dto.MetricType_UNTYPED: prometheus.UntypedValue,
}

// readFamilies parses a text-format answer into families whose series all carry the label names of
// the family's first series (client_golang requires one set of label names per family).
func readFamilies(path string) ([]family, error) {
	file, err := os.Open(path)
	if err != nil {
		return nil, err
	}
	defer file.Close()
	var parser expfmt.TextParser
	parsed, err := parser.TextToMetricFamilies(file)
	if err != nil {
		return nil, fmt.Errorf("%s: %w", path, err)
	}
	names := make([]string, 0, len(parsed))
	for name := range parsed {
		if !strings.HasPrefix(name, "process_") {
			names = append(names, name)
		}
	}
	sort.Strings(names)
	families := make([]family, 0, len(names))
	for _, name := range names {
		mf := parsed[name]
		valueType, ok := valueTypes[mf.GetType()]
		if !ok {
			return nil, fmt.Errorf("%s: family %s is a %s, which the peer does not serve", path, name, mf.GetType())
		}
		var labelNames []string
		if len(mf.Metric) > 0 {
			for _, pair := range mf.Metric[0].Label {
				labelNames = append(labelNames, pair.GetName())
			}
		}
		f := family{
			desc:      prometheus.NewDesc(name, mf.GetHelp(), labelNames, nil),
			valueType: valueType,
			series:    make([]series, 0, len(mf.Metric)),
		}
		for _, m := range mf.Metric {
			values, err := labelValues(m, labelNames)
			if err != nil {
				return nil, fmt.Errorf("%s: family %s: %w", path, name, err)
			}
			var value float64
			switch valueType {
			case prometheus.CounterValue:
				value = m.GetCounter().GetValue()
			case prometheus.GaugeValue:
				value = m.GetGauge().GetValue()
			default:
				value = m.GetUntyped().GetValue()
			}
			f.series = append(f.series, series{labelValues: values, value: value})
		}
		families = append(families, f)
	}
	return families, nil
}

// labelValues returns the metric's label values in the order of names.
func labelValues(m *dto.Metric, names []string) ([]string, error) {
	if len(m.Label) != len(names) {
		return nil, fmt.Errorf("series with %d labels beside series with %d", len(m.Label), len(names))
	}
	byName := make(map[string]string, len(m.Label))
	for _, pair := range m.Label {
		byName[pair.GetName()] = pair.GetValue()
	}
	values := make([]string, len(names))
	for i, name := range names {
		value, ok := byName[name]
		if !ok {
			return nil, fmt.Errorf("series without the label %s", name)
		}
		values[i] = value
	}
	return values, nil
}

func main() {
	seriesFile := flag.String("series", "", "text-format answer whose series to serve")
	listen := flag.String("listen", "127.0.0.1:2113", "address to listen on")
	path := flag.String("path", "/metrics", "URL path of the metrics")
	flag.Parse()
	if *seriesFile == "" {
		log.Fatal("-series FILE is required")
	}
	families, err := readFamilies(*seriesFile)
	if err != nil {
		log.Fatal(err)
	}
	// What parsing the file left behind goes back to the system, so that the peer's memory is
	// that of its series, as in an exporter that never read such a file.
	debug.FreeOSMemory()
	registry := prometheus.NewRegistry()
	registry.MustRegister(prometheus.NewProcessCollector(prometheus.ProcessCollectorOpts{}))
	registry.MustRegister(&constCollector{families: families})
	http.Handle(*path, promhttp.HandlerFor(registry, promhttp.HandlerOpts{}))
	log.Fatal(http.ListenAndServe(*listen, nil))
}
