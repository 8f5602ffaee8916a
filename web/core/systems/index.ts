// What other parts of the page may use from the Vessel view's module.

export {
  PRIMARY_TABS,
  SYSTEMS_SECTIONS,
  VIEWS,
  isFullScreenView,
  isModeView,
  primaryTabLabel,
  primaryTabOf,
  viewForWord,
  type PrimaryTab,
  type PrimaryTabInfo,
  type SettingsTab,
  type SystemsSection,
  type View,
  type ViewTarget,
} from './viewWords';
