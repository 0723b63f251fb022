#include "metrics/registry.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory_resource>
#include <string>
#include <utility>

#include "metrics/compact_text.h"
#include "metrics/quoting.h"
#include "metrics/task_pool.h"
#include "metrics/utf8.h"

namespace metrics {
namespace {

// Descriptors, as the tasks of several collectors send them at once.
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

// The memory of one gathering's label pairs, taken in large blocks and
// freed with the last family that holds it: a large gathering makes one
// list of labels per sample, which would otherwise be as many allocations
// from the heap, and as many frees.
class GatheringMemory final : public std::pmr::memory_resource {
 private:
  void* do_allocate(size_t bytes, size_t alignment) override {
    std::lock_guard lock(mutex_);
    return blocks_.allocate(bytes, alignment);
  }
  void do_deallocate(void*, size_t, size_t) override {}  // all at once, at the end
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

  std::mutex mutex_;
  std::pmr::monotonic_buffer_resource blocks_{size_t{16} << 10};
};

// The samples of one gathering as the tasks of its collectors send them,
// their labels in the gathering's memory. They are kept in chunks, each
// taken whole: growing moves nothing already held (a large gathering never
// holds its samples twice), and a chunk is one allocation for many samples.
class MetricCollection final : public MetricSink {
 public:
  using Chunks = std::vector<std::vector<Metric>>;

  void Send(Metric metric) override {
    std::lock_guard lock(mutex_);
    if (chunks_.empty() || chunks_.back().size() == chunks_.back().capacity()) {
      // Small gatherings stay small; a large one has chunks of about a megabyte.
      const size_t size = chunks_.empty() ? 64 : std::min<size_t>(2 * chunks_.back().capacity(), 16384);
      chunks_.emplace_back().reserve(size);
    }
    chunks_.back().push_back(std::move(metric));
  }
  std::pmr::memory_resource* LabelMemory() override { return memory_.get(); }

  Chunks Take() {
    std::lock_guard lock(mutex_);
    return std::move(chunks_);
  }
  const std::shared_ptr<GatheringMemory>& memory() const { return memory_; }

 private:
  std::mutex mutex_;
  Chunks chunks_;
  const std::shared_ptr<GatheringMemory> memory_ = std::make_shared<GatheringMemory>();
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

// "a Counter", "a Gauge" or "Untyped", as the messages of gathering say it.
std::string TypeDescription(ValueType type) {
  std::string word(ValueTypeWord(type));
  word[0] = static_cast<char>(word[0] - 'a' + 'A');
  return type == ValueType::Untyped ? word : "a " + word;
}

// Orders samples by the number of their labels, then by their values in
// the order of the label names: below 0, 0 or above 0.
int CompareLabelValues(const Sample& a, const Sample& b) {
  if (a.labels.size() != b.labels.size()) return a.labels.size() < b.labels.size() ? -1 : 1;
  for (size_t i = 0; i < a.labels.size(); ++i) {
    if (const int order = a.labels[i].value.compare(b.labels[i].value); order != 0) return order;
  }
  return 0;
}

bool LabelValuesLess(const Sample& a, const Sample& b) { return CompareLabelValues(a, b) < 0; }

// The first sixteen bytes of the first label value, as two numbers that
// order as the bytes do (texts compare bytes as unsigned). A shorter value
// is padded with zero bytes, which keeps the order: where two keys differ,
// so do the values, the same way. Sixteen bytes hold most names whole
// (camera names share their first eight bytes in runs of ten or more), so
// that sorting seldom reaches the texts, which lie elsewhere in memory.
struct SortKey {
  uint64_t high = 0;
  uint64_t low = 0;

  explicit SortKey(const Sample& sample) {
    if (sample.labels.empty()) return;
    const std::string_view value = sample.labels.front().value;
    const auto byte = [&value](size_t i) { return i < value.size() ? static_cast<unsigned char>(value[i]) : 0u; };
    for (size_t i = 0; i < 8; ++i) high = (high << 8) | byte(i);
    for (size_t i = 8; i < 16; ++i) low = (low << 8) | byte(i);
  }
  auto operator<=>(const SortKey&) const = default;
};

// The same label names with the same values: one series.
bool SameSeries(const Sample& a, const Sample& b) {
  if (a.labels.size() != b.labels.size()) return false;
  for (size_t i = 0; i < a.labels.size(); ++i) {
    if (a.labels[i].name != b.labels[i].name || a.labels[i].value != b.labels[i].value) return false;
  }
  return true;
}

// Merges the samples of one gathering into families and records every
// inconsistency. Samples of one name that repeat a series are found once
// all are in, by sorting, which the output needs anyway; each error keeps
// the place of its sample in the collection, so that the errors are listed
// as they were met. The texts of the messages are built only for errors.
class FamilyBuilder {
 public:
  // `labelMemory` holds the labels of the samples added.
  explicit FamilyBuilder(std::shared_ptr<std::pmr::memory_resource> labelMemory)
      : labelMemory_(std::move(labelMemory)) {}

  // Counts a sample to come, so that each family is made at its size once
  // rather than grown by doubling, which would hold it up to three times
  // over while it moves.
  void Expect(const Metric& metric) {
    if (metric.desc) ++EntryOf(*metric.desc).expected;
  }

  // `seq` is the sample's place in the collection.
  void Add(Metric&& metric, size_t seq) {
    if (!metric.desc) return Fail(seq, "collected metric without a descriptor");
    const Desc& desc = *metric.desc;
    if (!desc.status().ok()) return Fail(seq, desc.status().message());
    if (metric.sample.labels.size() != desc.variableLabels().size()) {
      return Fail(seq, "collected metric " + Quote(desc.fqName()) + " has " +
                           std::to_string(metric.sample.labels.size()) + " label values for the " +
                           std::to_string(desc.variableLabels().size()) + " labels of its descriptor");
    }

    // Sent as the family holds it: taken over, neither copied nor rebuilt.
    Sample sample = std::move(metric.sample);
    Entry& entry = EntryOf(desc);
    if (!entry.started) {
      entry.started = true;
      entry.family.labelMemory = labelMemory_;
      entry.family.name = desc.fqName();
      entry.family.help = desc.help();
      entry.family.type = metric.type;
    } else if (entry.family.help != desc.help()) {
      return Fail(seq, "collected metric " + desc.fqName() + " " + CompactText(sample, metric.type) + " has help " +
                           Quote(desc.help()) + " but should have " + Quote(entry.family.help));
    } else if (entry.family.type != metric.type) {
      return Fail(seq, "collected metric " + desc.fqName() + " " + CompactText(sample, metric.type) + " should be " +
                           TypeDescription(entry.family.type));
    }

    for (const LabelPair& label : sample.labels) {
      if (!metric.labelsValidUtf8 && !IsValidUtf8(label.value)) {
        return Fail(seq, "collected metric " + Quote(desc.fqName()) + " { " + CompactText(sample, metric.type) +
                             "} has a label named " + Quote(label.name) +
                             " whose value is not utf8: " + Quote(label.value));
      }
    }
    std::vector<DescPtr>& owners = entry.family.descs;
    if (std::find(owners.begin(), owners.end(), metric.desc) == owners.end()) owners.push_back(metric.desc);
    if (entry.family.samples.empty()) {
      entry.family.samples.reserve(entry.expected);
      entry.seqs.reserve(entry.expected);
    }
    entry.family.samples.push_back(std::move(sample));
    entry.seqs.push_back(static_cast<uint32_t>(seq));
  }

  // The families that received samples, sorted by name, their samples
  // sorted by label values (in the order collected where those are equal),
  // each series once (a repeat is an error); then the errors, in the order
  // of the samples that caused them.
  GatherResult Finish() && {
    // Families are independent: those of a large gathering are sorted on
    // cores of their own where some are free.
    std::vector<Entry*> entries;
    size_t samples = 0;
    for (auto& [name, entry] : families_) {  // std::map: already in name order
      if (entry.family.samples.empty()) continue;
      entries.push_back(&entry);
      samples += entry.family.samples.size();
    }
    if (samples < kParallelSortSamples) {
      for (Entry* entry : entries) SortAndDropRepeats(*entry);
    } else {
      std::vector<std::function<void()>> tasks;
      tasks.reserve(entries.size());
      for (Entry* entry : entries) tasks.emplace_back([entry] { SortAndDropRepeats(*entry); });
      CollectionPool().RunAll(tasks);
    }
    GatherResult result;
    result.families.reserve(entries.size());
    for (Entry* entry : entries) {
      for (auto& error : entry->repeats) errors_.push_back(std::move(error));
      result.families.push_back(std::move(entry->family));
    }
    std::stable_sort(errors_.begin(), errors_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    result.errors.reserve(errors_.size());
    for (auto& [seq, text] : errors_) result.errors.push_back(std::move(text));
    return result;
  }

 private:
  struct Entry {
    MetricFamily family;
    std::vector<uint32_t> seqs;  // of family.samples, in the order added
    size_t expected = 0;         // samples sent for the family, valid or not
    bool started = false;        // name, help and type set by the first sample
    // The repeated series found in sorting, as errors_ holds them; apart,
    // since families are sorted concurrently.
    std::vector<std::pair<size_t, std::string>> repeats;
  };

  // Below this many samples, a gathering's families are sorted one after
  // another on its own thread: on other cores, the samples and texts that
  // this thread has just written come from its cache, which cost more than
  // it saved at 125,021 samples.
  static constexpr size_t kParallelSortSamples = 262144;

  Entry& EntryOf(const Desc& desc) {
    if (&desc == lastDesc_) return *lastEntry_;
    lastDesc_ = &desc;
    lastEntry_ = &families_[desc.fqName()];
    return *lastEntry_;
  }

  void Fail(size_t seq, std::string text) { errors_.emplace_back(seq, std::move(text)); }

  static void SortAndDropRepeats(Entry& entry) {
    std::vector<Sample>& samples = entry.family.samples;
    std::vector<uint32_t>& seqs = entry.seqs;
    // Sorted by values, and by the order collected where those are equal;
    // the keys settle most comparisons without reaching the texts.
    struct Place {
      SortKey key;
      uint32_t labels;
      uint32_t index;
    };
    std::vector<Place> order;
    order.reserve(samples.size());
    for (uint32_t i = 0; i < samples.size(); ++i) {
      order.push_back({SortKey(samples[i]), static_cast<uint32_t>(samples[i].labels.size()), i});
    }
    std::sort(order.begin(), order.end(), [&samples](const Place& a, const Place& b) {
      if (a.labels != b.labels) return a.labels < b.labels;
      if (a.key != b.key) return a.key < b.key;
      if (const int values = CompareLabelValues(samples[a.index], samples[b.index]); values != 0) return values < 0;
      return a.index < b.index;
    });

    // The samples are put in that order where they are, one cycle of the
    // order after another, rather than moved into a second array: families
    // sorted at once then hold their samples once. Afterwards order[i]
    // describes samples[i].
    constexpr uint32_t kPlaced = UINT32_MAX;
    for (uint32_t i = 0; i < order.size(); ++i) {
      if (order[i].index == kPlaced) continue;
      Sample held = std::move(samples[i]);
      const uint32_t heldSeq = seqs[i];
      for (uint32_t to = i;;) {
        const uint32_t from = std::exchange(order[to].index, kPlaced);
        if (from == i) {
          samples[to] = std::move(held);
          seqs[to] = heldSeq;
          break;
        }
        samples[to] = std::move(samples[from]);
        seqs[to] = seqs[from];
        to = from;
      }
    }

    size_t kept = 0;      // samples[0, kept): sorted, each series once
    size_t runStart = 0;  // in the kept ones: those with the values of the current one
    size_t runFirst = 0;  // the place in `order` of samples[runStart]
    for (size_t read = 0; read < samples.size(); ++read) {
      Sample& sample = samples[read];
      // Places whose keys or label counts differ hold different values: a
      // new run, found without reaching the texts.
      const bool sameKey =
          kept > 0 && order[runFirst].labels == order[read].labels && order[runFirst].key == order[read].key;
      if (runStart < kept && (!sameKey || LabelValuesLess(samples[runStart], sample))) runStart = kept;
      bool repeat = false;
      for (size_t i = runStart; i < kept && !repeat; ++i) repeat = SameSeries(samples[i], sample);
      if (repeat) {
        entry.repeats.emplace_back(seqs[read], "collected metric " + Quote(entry.family.name) + " { " +
                                                   CompactText(sample, entry.family.type) +
                                                   "} was collected before with the same name and label values");
        continue;
      }
      if (runStart == kept) runFirst = read;
      if (kept != read) samples[kept] = std::move(sample);
      ++kept;
    }
    samples.erase(samples.begin() + static_cast<std::ptrdiff_t>(kept), samples.end());
    seqs = {};
  }

  std::shared_ptr<std::pmr::memory_resource> labelMemory_;
  std::map<std::string, Entry> families_;
  const Desc* lastDesc_ = nullptr;
  Entry* lastEntry_ = nullptr;
  std::vector<std::pair<size_t, std::string>> errors_;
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
    if (std::find(descNamesByCollector_.begin(), descNamesByCollector_.end(), names) != descNamesByCollector_.end()) {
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
  std::vector<std::function<void()>> tasks;
  tasks.reserve(collectors.size());
  // The brief collectors run here, before the others start. The first
  // registered of the others last: the pool runs the last task on the
  // gathering's own thread, so the owner's main collector, registered first,
  // makes, encodes and frees its samples on one thread, in one allocator
  // arena, which a pool thread's next gathering does not contend for.
  for (auto collector = collectors.rbegin(); collector != collectors.rend(); ++collector) {
    if ((*collector)->Brief()) (*collector)->Collect(sink);
  }
  for (auto collector = collectors.rbegin(); collector != collectors.rend(); ++collector) {
    if (!(*collector)->Brief()) tasks.emplace_back([&sink, &collector = *collector] { collector->Collect(sink); });
  }
  CollectionPool().RunAll(tasks);

  FamilyBuilder builder(sink.memory());
  MetricCollection::Chunks chunks = sink.Take();
  for (const std::vector<Metric>& chunk : chunks) {
    for (const Metric& metric : chunk) builder.Expect(metric);
  }
  // A chunk at a time, so that the collection gives its memory back as the
  // families grow.
  size_t seq = 0;
  for (std::vector<Metric>& chunk : chunks) {
    for (Metric& metric : chunk) builder.Add(std::move(metric), seq++);
    chunk = {};
  }
  return std::move(builder).Finish();
}

}  // namespace metrics
