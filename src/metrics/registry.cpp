#include "metrics/registry.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "metrics/protobuf_format.h"
#include "metrics/quoting.h"
#include "metrics/utf8.h"

namespace metrics {
namespace {

class DescCollection final : public DescSink {
 public:
  void Send(DescPtr desc) override {
    std::lock_guard lock(mutex_);
    descs_.push_back(std::move(desc));
  }
  std::vector<DescPtr> Take() {
    std::lock_guard lock(mutex_);
    return std::move(descs_);
  }

 private:
  std::mutex mutex_;
  std::vector<DescPtr> descs_;
};

class MetricCollection final : public MetricSink {
 public:
  void Send(Metric metric) override {
    std::lock_guard lock(mutex_);
    metrics_.push_back(std::move(metric));
  }
  std::vector<Metric> Take() {
    std::lock_guard lock(mutex_);
    return std::move(metrics_);
  }

 private:
  std::mutex mutex_;
  std::vector<Metric> metrics_;
};

// What must agree between descriptors of one name: the help text and the
// label names, in any order.
std::string Dimensions(const Desc& desc) {
  std::vector<std::string> labels = desc.variableLabels();
  std::sort(labels.begin(), labels.end());
  std::string key = desc.help();
  for (const std::string& label : labels) {
    key += '\xff';
    key += label;
  }
  return key;
}

std::string_view TypeDescription(ValueType type) {
  switch (type) {
    case ValueType::Counter: return "a Counter";
    case ValueType::Gauge: return "a Gauge";
    case ValueType::Untyped: break;
  }
  return "Untyped";
}

std::string SampleKey(const Sample& sample) {
  std::string key;
  for (const LabelPair& label : sample.labels) {
    key += label.name;
    key += '\xff';
    key += label.value;
    key += '\xff';
  }
  return key;
}

bool LabelValuesLess(const Sample& a, const Sample& b) {
  if (a.labels.size() != b.labels.size()) return a.labels.size() < b.labels.size();
  for (size_t i = 0; i < a.labels.size(); ++i) {
    if (a.labels[i].value != b.labels[i].value) return a.labels[i].value < b.labels[i].value;
  }
  return false;
}

// Merges the samples of one gathering into families and records every
// inconsistency.
class FamilyBuilder {
 public:
  void Add(const Metric& metric) {
    if (!metric.desc) {
      errors_.push_back("collected metric without a descriptor");
      return;
    }
    const Desc& desc = *metric.desc;
    if (!desc.status().ok()) {
      errors_.push_back(desc.status().message());
      return;
    }
    if (metric.labelValues.size() != desc.variableLabels().size()) {
      errors_.push_back("collected metric " + Quote(desc.fqName()) + " has " +
                        std::to_string(metric.labelValues.size()) + " label values for the " +
                        std::to_string(desc.variableLabels().size()) + " labels of its descriptor");
      return;
    }

    Sample sample{{}, metric.value};
    for (size_t i = 0; i < metric.labelValues.size(); ++i) {
      sample.labels.push_back({desc.variableLabels()[i], metric.labelValues[i]});
    }
    std::sort(sample.labels.begin(), sample.labels.end(),
              [](const LabelPair& a, const LabelPair& b) { return a.name < b.name; });
    const std::string shown = CompactText(sample, metric.type);

    auto [it, isNew] = families_.try_emplace(desc.fqName());
    Entry& entry = it->second;
    if (isNew) {
      entry.family.name = desc.fqName();
      entry.family.help = desc.help();
      entry.family.type = metric.type;
    } else if (entry.family.help != desc.help()) {
      errors_.push_back("collected metric " + desc.fqName() + " " + shown + " has help " + Quote(desc.help()) +
                        " but should have " + Quote(entry.family.help));
      return;
    } else if (entry.family.type != metric.type) {
      errors_.push_back("collected metric " + desc.fqName() + " " + shown + " should be " +
                        std::string(TypeDescription(entry.family.type)));
      return;
    }

    const std::string quotedName = Quote(desc.fqName());
    for (const LabelPair& label : sample.labels) {
      if (!IsValidUtf8(label.value)) {
        errors_.push_back("collected metric " + quotedName + " { " + shown + "} has a label named " +
                          Quote(label.name) + " whose value is not utf8: " + Quote(label.value));
        return;
      }
    }
    if (!entry.keys.insert(SampleKey(sample)).second) {
      errors_.push_back("collected metric " + quotedName + " { " + shown +
                        "} was collected before with the same name and label values");
      return;
    }
    entry.family.samples.push_back(std::move(sample));
  }

  // The families that received samples, sorted by name, their samples
  // sorted by label values.
  std::vector<MetricFamily> Families() && {
    std::vector<MetricFamily> out;
    for (auto& [name, entry] : families_) {  // std::map: already in name order
      if (entry.family.samples.empty()) continue;
      std::stable_sort(entry.family.samples.begin(), entry.family.samples.end(), LabelValuesLess);
      out.push_back(std::move(entry.family));
    }
    return out;
  }

  std::vector<std::string>& errors() { return errors_; }

 private:
  struct Entry {
    MetricFamily family;
    std::set<std::string> keys;
  };
  std::map<std::string, Entry> families_;
  std::vector<std::string> errors_;
};

}  // namespace

std::string GatherResult::ErrorText() const {
  if (errors.empty()) return "";
  if (errors.size() == 1) return errors.front();
  std::string text = std::to_string(errors.size()) + " error(s) occurred:";
  for (const std::string& error : errors) text += "\n* " + error;
  return text;
}

common::Status Registry::Register(std::shared_ptr<Collector> collector) {
  if (!collector) return common::Status::Error("cannot register a missing collector");
  DescCollection sink;
  collector->Describe(sink);
  const std::vector<DescPtr> descs = sink.Take();

  std::lock_guard lock(mutex_);
  std::set<std::string> names;
  std::map<std::string, std::string> newDimensions;
  std::string clash;
  for (const DescPtr& desc : descs) {
    if (!desc) return common::Status::Error("collector announced a missing descriptor");
    if (!desc->status().ok()) {
      return common::Status::Error("descriptor " + desc->String() + " is invalid: " + desc->status().message());
    }
    const std::string dimensions = Dimensions(*desc);
    if (auto known = dimensionsByName_.find(desc->fqName()); known != dimensionsByName_.end()) {
      if (clash.empty()) {
        clash = "descriptor " + desc->String() +
                " already exists with the same fully-qualified name and const label values";
      }
      if (known->second != dimensions) {
        return common::Status::Error("a previously registered descriptor with the same fully-qualified name as " +
                                     desc->String() + " has different label names or a different help string");
      }
    }
    auto [seen, isNew] = newDimensions.try_emplace(desc->fqName(), dimensions);
    if (!isNew && seen->second != dimensions) {
      return common::Status::Error(
          "descriptors reported by collector have inconsistent label names or help strings for the same "
          "fully-qualified name, offending descriptor: " +
          desc->String());
    }
    names.insert(desc->fqName());
  }

  if (!names.empty()) {
    if (std::find(descNamesByCollector_.begin(), descNamesByCollector_.end(), names) !=
        descNamesByCollector_.end()) {
      return common::Status::Error("duplicate metrics collector registration attempted");
    }
    if (!clash.empty()) return common::Status::Error(clash);
    dimensionsByName_.merge(newDimensions);
    descNamesByCollector_.push_back(std::move(names));
  }
  collectors_.push_back(std::move(collector));
  return {};
}

GatherResult Registry::Gather() {
  std::vector<std::shared_ptr<Collector>> collectors;
  {
    std::lock_guard lock(mutex_);
    collectors = collectors_;
  }

  MetricCollection sink;
  std::vector<std::thread> threads;
  threads.reserve(collectors.size());
  for (const auto& collector : collectors) {
    threads.emplace_back([&sink, collector] { collector->Collect(sink); });
  }
  for (std::thread& thread : threads) thread.join();

  FamilyBuilder builder;
  for (const Metric& metric : sink.Take()) builder.Add(metric);
  GatherResult result;
  result.errors = std::move(builder.errors());
  result.families = std::move(builder).Families();
  return result;
}

}  // namespace metrics
