// The fake Photon geocoder, for tests: `startFakePhoton({places})`.

export { startFakePhoton, type FakePhoton, type FakePhotonPlace, type PhotonFault, type RecordedPlaceRequest } from './fakePhoton';
