# The Windows release, made by CPack (scripts/package-windows):
# sentrova_exporter-<version>-windows-amd64.zip with the stripped program,
# README.md, LICENSE and the starter kit of examples/, in one folder of the
# same name, and beside it the zip's SHA-256 checksum (<zip>.sha256, in the
# form that sha256sum -c reads). README.md lists the same files.

install(TARGETS sentrova_exporter RUNTIME DESTINATION .)
install(FILES README.md LICENSE DESTINATION .)
install(FILES
  examples/prometheus.yml
  examples/sentrova.rules.yml
  examples/sentrova.rules.test.yml
  examples/RUNBOOK.md
  examples/sentrova-targets.yml
  examples/alertmanager.yml
  examples/sentrova.tmpl
  examples/sentrova-dashboard.json
  examples/sentrova_exporter.service
  DESTINATION examples)
install(FILES examples/grafana/datasource.yml examples/grafana/dashboards.yml DESTINATION examples/grafana)
install(FILES examples/fleet/site-prometheus.yml examples/fleet/central-prometheus.yml DESTINATION examples/fleet)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME sentrova_exporter)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME sentrova_exporter-${PROJECT_VERSION}-windows-amd64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
